// The PE version-resource reader over any bytes: no read outside the image, and what it finds is
// bounded by what the image holds.
#include <string>

#include "fuzz_input.hpp"
#include "tovik_update/version_resource.hpp"

namespace vr = tovik_update::version_resource;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vr::MemorySource image({data, size});
  if (auto block = vr::find_version_block(image)) {
    ZL_FUZZ_CHECK(block->size() <= size && block->size() <= 0xFFFF);
    if (auto info = vr::read_version_info(*block)) {
      std::size_t text = 0;
      for (const auto& table : info->tables) {
        for (const auto& [name, value] : table.strings) text += name.size() + value.size();
      }
      // UTF-16 to UTF-8 at most triples a unit's two bytes into three.
      ZL_FUZZ_CHECK(text <= block->size() * 3 / 2 + 3);
      auto version = vr::product_version(*info);
      ZL_FUZZ_CHECK(version == vr::product_version(image));
    }
  }
  // The block reader on the raw bytes too, as if they were a version block.
  (void)vr::read_version_info({data, size});
  return 0;
}
