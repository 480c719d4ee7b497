// Lenient and strict version reading: never crashes; what reads prints back and reads again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelvanor_launcher_core/version.hpp"

namespace version = zelvanor_launcher_core::version;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = version::parse(text)) {
    auto again = version::Version::parse_strict(v->text());
    if (!again || !(*again == *v) || version::compare(*again, *v) != 0) std::abort();
  }
  if (auto s = version::Version::parse_strict(text)) {
    if (s->text() != text) std::abort();
  }
  return 0;
}
