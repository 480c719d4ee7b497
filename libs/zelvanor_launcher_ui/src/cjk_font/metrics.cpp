// What the CJK search reads of a face: its metrics and names. Apart from the search so the fuzz
// target can run it with the font reader alone.
#include "base/ascii.hpp"
#include "zelvanor_launcher_ui/cjk_font.hpp"

namespace zelvanor_launcher_ui::cjk_font {

std::pair<float, float> face_metrics(std::span<const std::uint8_t> file, std::uint32_t index) {
  auto face = font_file::open(file, index);
  if (!face || face->units_per_em == 0) return {0, 0};
  float upem = face->units_per_em;
  float ascent = face->ascender();
  float descent = face->descender();
  float gap = face->line_gap();
  return {ascent / upem, (ascent - descent + gap) / upem};
}

bool has_name(const font_file::Face& face, std::uint16_t first_id, std::uint16_t second_id, std::string_view text) {
  for (std::uint16_t id : {first_id, second_id}) {
    int compared = 0;
    for (const font_file::NameRecord& r : face.names) {
      if (r.name_id != id) continue;
      if (++compared > 256) break;
      if (r.text && base::ascii::iequals(*r.text, text)) return true;
    }
  }
  return false;
}

float offset_factor(std::pair<float, float> inter, std::pair<float, float> cjk) {
  return 0.5f * (cjk.second - inter.second) + (inter.first - cjk.first);
}

}  // namespace zelvanor_launcher_ui::cjk_font
