#pragma once
// Font definitions: faces (font-file bytes, a face index, a vertical glyph offset) registered by
// name, families as ordered face lists (the first face that has a character draws it), and the
// sizes each family is baked at. The atlas holds one baked font per (family, size); text of any
// other size is drawn scaled from the nearest baked size of its family.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tovik_window {

// Which characters a face contributes.
enum class GlyphSet {
  Interface,        // Latin, Latin Extended-A, Cyrillic, general punctuation, arrows
  ChineseCommon,    // CJK punctuation, kana, the common simplified Chinese ideographs
  Japanese,         // CJK punctuation, kana, the Japanese ideographs in common use
  Korean,           // CJK punctuation, Hangul letters, the Hangul syllables in common use
};

struct FontData {
  // The face's file bytes: `bytes` views them; `owner` keeps them alive when they are not static.
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const std::vector<std::uint8_t>> owner;
  int index = 0;               // face inside a collection
  float y_offset_factor = 0;   // glyphs moved down by this fraction of the font size
  GlyphSet glyphs = GlyphSet::Interface;
  bool builtin = false;        // the toolkit's own built-in face (no bytes)

  static FontData from_static(std::span<const std::uint8_t> bytes);
  static FontData from_owned(std::shared_ptr<const std::vector<std::uint8_t>> owner, int index = 0);
};

struct FontDefinitions {
  std::map<std::string, FontData> faces;
  std::map<std::string, std::vector<std::string>, std::less<>> families;
  std::map<std::string, std::vector<float>, std::less<>> sizes;

  // The toolkit's defaults: one built-in face, "default", heading both toolkit families, baked at 13.
  static FontDefinitions defaults();
};

}  // namespace tovik_window
