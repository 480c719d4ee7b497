// The "installed.json" reader: a document it accepts writes back to bytes that read to the same
// manifest, and writing that again gives the same bytes.
#include "fuzz_input.hpp"
#include "zelvanor_launcher_native/manifest.hpp"

namespace manifest = zelvanor_launcher_native::manifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = manifest::read(zl_fuzz::text(data, size));
  if (!read) return 0;
  const auto bytes = manifest::text(*read);
  ZL_FUZZ_CHECK(bytes.has_value());  // what was read is valid Unicode throughout
  const auto again = manifest::read(*bytes);
  ZL_FUZZ_CHECK(again.has_value() && *again == *read);
  ZL_FUZZ_CHECK(manifest::text(*again) == bytes);
  return 0;
}
