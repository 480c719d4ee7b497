// Font files from the machine: every face the reader opens has readable metrics and names, and
// nothing reads past the bytes given.
#include <cstdint>

#include "fuzz_input.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/cjk_font.hpp"
#include "zelvanor_launcher_ui/font_file.hpp"

namespace ff = zelvanor_launcher_ui::font_file;
namespace cjk = zelvanor_launcher_ui::cjk_font;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  std::uint32_t count = ff::face_count(file);
  for (std::uint32_t index = 0; index < 64 && index <= count; ++index) {
    auto face = ff::open(file, index);
    if (!face) continue;
    ZL_FUZZ_CHECK(index < count);
    ZL_FUZZ_CHECK(face->names.size() <= size / 12);
    for (const auto& n : face->names) {
      if (n.text) ZL_FUZZ_CHECK(base::utf8::valid(*n.text));
    }
    (void)cjk::has_name(*face, 16, 1, "Microsoft YaHei");
    (void)cjk::has_name(*face, 17, 2, "Regular");
    auto m = cjk::face_metrics(file, index);
    if (face->units_per_em == 0) ZL_FUZZ_CHECK(m.first == 0 && m.second == 0);
  }
  return 0;
}
