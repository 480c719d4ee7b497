// The JPEG marker walk reads only inside the picture's bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "zelvanor_launcher_core/details.hpp"

namespace details = zelvanor_launcher_core::details;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the end.
  const std::vector<std::uint8_t> bytes(data, data + size);
  (void)details::jpeg_dimensions(bytes);
  (void)details::screenshot_within_budget(bytes);
  return 0;
}
