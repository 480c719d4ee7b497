// Date-time reading: never crashes, and every value it gives maps onto a civil date.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelvanor_launcher_core/time.hpp"

namespace time_ = zelvanor_launcher_core::time;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = time_::parse_rfc3339(text)) {
    const auto d = time_::civil_from_unix(*t);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) std::abort();
  }
  // The first eight bytes also serve as a raw timestamp, so the conversion meets values across the
  // whole signed 64-bit range, not just those the parser gives.
  if (size >= 8) {
    std::int64_t s = 0;
    // Big-endian: 00 00 00 00 00 00 01 02 gives 258, eight FF bytes give -1. Shifting as unsigned
    // avoids signed overflow.
    for (int i = 0; i < 8; ++i) s = static_cast<std::int64_t>((static_cast<std::uint64_t>(s) << 8) | data[i]);
    const auto d = time_::civil_from_unix(s);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) std::abort();
  }
  return 0;
}
