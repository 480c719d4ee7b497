#pragma once
// The font-file table reader: faces by index (single fonts and collections), the `head`, `hhea`,
// OS/2 and `name` tables. Font files come from the machine and are read as hostile input: every
// offset and length is checked against the file, and nothing is read past its end.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zelvanor_launcher_ui::font_file {

struct NameRecord {
  std::uint16_t platform_id = 0;
  std::uint16_t encoding_id = 0;
  std::uint16_t language_id = 0;
  std::uint16_t name_id = 0;
  // The decoded text (UTF-8); none when the record's encoding is not one the reader decodes
  // (UTF-16 for Unicode and Windows records, Mac Roman for Macintosh Roman ones).
  std::optional<std::string> text;
};

struct Os2 {
  std::uint16_t fs_selection = 0;
  std::int16_t typo_ascender = 0;
  std::int16_t typo_descender = 0;
  std::int16_t typo_line_gap = 0;
  std::uint16_t win_ascent = 0;
  std::uint16_t win_descent = 0;
};

struct Face {
  std::uint16_t units_per_em = 0;
  std::int16_t hhea_ascender = 0;
  std::int16_t hhea_descender = 0;
  std::int16_t hhea_line_gap = 0;
  std::optional<Os2> os2;
  std::vector<NameRecord> names;

  // The default instance's vertical metrics in font units: the OS/2 typographic values when its
  // use-typographic-metrics flag (fsSelection bit 7) is set, else `hhea`'s; when `hhea` gives 0
  // for both ascender and descender, OS/2's typographic values, or failing those its Windows ones.
  std::int16_t ascender() const;
  std::int16_t descender() const;
  std::int16_t line_gap() const;
};

// Faces in the file: a collection's count, 1 for a single font, 0 for anything else.
std::uint32_t face_count(std::span<const std::uint8_t> file);
// The face at `index`; fails when the file or the face's tables are damaged or missing.
base::Result<Face> open(std::span<const std::uint8_t> file, std::uint32_t index);

}  // namespace zelvanor_launcher_ui::font_file
