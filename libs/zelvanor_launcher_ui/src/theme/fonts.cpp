#include <algorithm>

#include "assets.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::theme {
using tovik_window::FontData;
using tovik_window::FontDefinitions;

const std::vector<EmbeddedFace>& embedded_faces() {
  static const std::vector<EmbeddedFace> faces{
      {"Inter", tovik_window::PROPORTIONAL, "fonts/Inter.ttf"},
      {"Inter-Medium", MEDIUM, "fonts/Inter-Medium.ttf"},
      {"Inter-SemiBold", SEMIBOLD, "fonts/Inter-SemiBold.ttf"},
      {"Archivo-Display", DISPLAY, "fonts/Archivo-Display.ttf"},
      {"GeistMono", tovik_window::MONOSPACE, "fonts/GeistMono.ttf"},
      {"GeistMono-Medium", MONO, "fonts/GeistMono-Medium.ttf"},
      {"GeistMono-Bold", MONO_BOLD, "fonts/GeistMono-Bold.ttf"},
  };
  return faces;
}

std::span<const std::uint8_t> embedded_font(std::string_view face_name) {
  for (const EmbeddedFace& f : embedded_faces()) {
    if (f.name == face_name) return assets::find(f.file);
  }
  return {};
}

namespace {

// The sizes each family is baked at: the text styles' sizes, and one size for each family that
// only widgets name (hud and badge texts in "mono", button labels in "mono-bold"). Other sizes
// are drawn scaled from the nearest of these.
const std::map<std::string_view, std::vector<float>>& baked_sizes() {
  static const std::map<std::string_view, std::vector<float>> sizes{
      {tovik_window::PROPORTIONAL, {12, 14}}, {MEDIUM, {13.5f}}, {SEMIBOLD, {14}}, {DISPLAY, {24}},
      {tovik_window::MONOSPACE, {13}},         {MONO, {11}},      {MONO_BOLD, {11}},
  };
  return sizes;
}

}  // namespace

namespace {

FontData cjk_face_data(const cjk_font::CjkFace& face) {
  FontData data = FontData::from_owned(face.bytes, int(face.index));
  data.y_offset_factor = face.y_offset_factor;
  data.glyphs = face.script == cjk_font::Script::Chinese  ? tovik_window::GlyphSet::ChineseCommon
                : face.script == cjk_font::Script::Korean ? tovik_window::GlyphSet::Korean
                                                          : tovik_window::GlyphSet::Japanese;
  return data;
}

}  // namespace

FontDefinitions font_definitions(const std::shared_ptr<const cjk_font::CjkFace>& cjk,
                                 std::span<const std::shared_ptr<const cjk_font::CjkFace>> further) {
  FontDefinitions defs = FontDefinitions::defaults();
  const std::vector<std::string> fallbacks = defs.families.at(std::string(tovik_window::PROPORTIONAL));
  for (const EmbeddedFace& f : embedded_faces()) {
    defs.faces[std::string(f.name)] = FontData::from_static(assets::find(f.file));
    std::vector<std::string> family{std::string(f.name)};
    // Archivo has no Cyrillic: display text falls back to Inter at the nearest weight.
    if (f.family == DISPLAY) family.push_back("Inter-SemiBold");
    family.insert(family.end(), fallbacks.begin(), fallbacks.end());
    defs.families[std::string(f.family)] = std::move(family);
  }
  // The first face that has a character draws it: the language's, then the others text asked for.
  auto append = [&](std::string name, const cjk_font::CjkFace& face) {
    if (defs.faces.contains(name)) return;
    defs.faces[name] = cjk_face_data(face);
    for (auto& [family_name, family] : defs.families) family.push_back(name);
  };
  if (cjk) append("CJK", *cjk);
  for (const auto& face : further) {
    if (face && (!cjk || face->script != cjk->script)) append("CJK " + std::string(script_word(face->script)), *face);
  }
  for (const auto& [family, sizes] : baked_sizes()) defs.sizes[std::string(family)] = sizes;
  return defs;
}

void install_fonts(tovik_window::Context& ctx, std::optional<i18n::lang::Lang> language,
                   std::span<const cjk_font::Script> text_scripts) {
  std::vector<std::shared_ptr<const cjk_font::CjkFace>> further;
  for (const cjk_font::Script script : text_scripts) further.push_back(script_font(script));
  ctx.set_fonts(font_definitions(language ? cjk_font(language->info()) : nullptr, further));
}

}  // namespace zelvanor_launcher_ui::theme
