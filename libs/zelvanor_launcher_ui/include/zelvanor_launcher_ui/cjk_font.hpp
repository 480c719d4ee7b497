#pragma once
// Finding a Chinese or Japanese font among the fonts installed on the machine: the candidate
// files per script, name matching in a face's naming table, and the face metrics that place its
// glyphs against the embedded Inter.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_ui/font_file.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"

namespace zelvanor_launcher_ui::cjk_font {

// Chinese and Japanese need a system font; every other script has none to look for.
using Script = i18n::lang::Script;

// One place to look: a file and the family name it must contain.
struct Candidate {
  std::filesystem::path path;
  std::string_view face;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Where fonts live: the Windows system and per-user font folders (from SystemRoot and
// LOCALAPPDATA), then the Linux system font folders.
struct FontFolders {
  std::filesystem::path system;                 // SystemRoot (or "C:\Windows") joined with "Fonts"
  std::optional<std::filesystem::path> user;    // LOCALAPPDATA joined with "Microsoft\Windows\Fonts"
  std::vector<std::filesystem::path> linux_dirs;
};
FontFolders font_folders();
// The candidates for a script, in search order (none for `Script::Other`).
std::vector<Candidate> candidates(Script script, const FontFolders& folders);

// A chosen face: the whole file (shared), the face index, and how far its glyphs move down as a
// fraction of the font size.
struct CjkFace {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;
  float y_offset_factor = 0;
  Script script = Script::Chinese;
};

// (ascent, ascent - descent + line gap) in em units; both 0 when the face cannot be read or its
// units per em are 0.
std::pair<float, float> face_metrics(std::span<const std::uint8_t> file, std::uint32_t index);
// Whether a naming-table record with the first identifier, or failing that the second, equals
// `text` (ASCII letters compared without case; at most 256 records per identifier).
bool has_name(const font_file::Face& face, std::uint16_t first_id, std::uint16_t second_id, std::string_view text);
// The vertical glyph offset factor of a face against Inter: 0.5 (H_C - H_I) + (A_I - A_C).
float offset_factor(std::pair<float, float> inter, std::pair<float, float> cjk);

inline constexpr std::uintmax_t MAX_FONT_FILE = 100ull * 1024 * 1024;

}  // namespace zelvanor_launcher_ui::cjk_font
