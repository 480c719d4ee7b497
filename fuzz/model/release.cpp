// The stored release reader: never crashes; what reads writes back and reads again the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_core/release_json.hpp"

namespace json = zelvanor_launcher_core::json;
namespace release = zelvanor_launcher_core::release;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto r = release::parse_release(text)) {
    auto again = release::parse_release(json::write_compact(release::to_json(*r)));
    if (!again || !(*again == *r)) std::abort();
  }
  return 0;
}
