#pragma once
// The two palettes, the theme choice applied to the GUI context's two styles, the embedded font
// faces and families, and the process-wide cache of Chinese and Japanese system fonts.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_window/context.hpp"
#include "zelvanor_launcher_ui/cjk_font.hpp"
#include "zelvanor_launcher_ui/theme_choice.hpp"

namespace zelvanor_launcher_ui::theme {

using tovik_window::Color32;

// Fifteen premultiplied colours and the dark flag.
struct Palette {
  Color32 bg;
  Color32 bg_alt;
  Color32 text;
  Color32 text_strong;
  Color32 text_muted;
  Color32 text_faint;
  Color32 line;
  Color32 line_strong;
  Color32 accent;
  Color32 accent_text;
  Color32 inverse;
  Color32 on_inverse;
  Color32 good;
  Color32 warn;
  Color32 bad;
  bool dark = false;
  friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr Palette LIGHT{
    Color32::hex(0xF2F1EE), Color32::hex(0xE9E8E4), Color32::hex(0x101014), Color32::hex(0x000000),
    Color32::hex(0x0A0A0C, 0x9E), Color32::hex(0x070708, 0x6B), Color32::hex(0x030303, 0x29), Color32::hex(0x060608, 0x66),
    Color32::hex(0x2D81FF), Color32::hex(0x1659C4), Color32::hex(0x101014), Color32::hex(0xF2F1EE),
    Color32::hex(0x0A7563), Color32::hex(0x8A5800), Color32::hex(0xB3261E), false,
};

inline constexpr Palette DARK{
    Color32::hex(0x121316), Color32::hex(0x060607), Color32::hex(0xF2F1EE), Color32::hex(0xFFFFFF),
    Color32::hex(0x91918F, 0x99), Color32::hex(0x5C5C5B, 0x61), Color32::hex(0x242423, 0x26), Color32::hex(0x61605F, 0x66),
    Color32::hex(0x2D81FF), Color32::hex(0x74AAFF), Color32::hex(0xFFFFFF), Color32::hex(0x0B0B0C),
    Color32::hex(0x3FD6B8), Color32::hex(0xFFC14D), Color32::hex(0xFF6259), true,
};

// The palette in force: `LIGHT` when the context's effective theme is light, else `DARK`.
const Palette& palette(const tovik_window::Context& ctx);

// The toolkit's visuals built from a palette.
tovik_window::Visuals visuals(const Palette& palette);
// Sets both styles of the context (visuals, spacing, text styles) and its theme preference.
void apply(tovik_window::Context& ctx, ThemeChoice choice);

// ---- fonts ----

// The families widgets name beside the toolkit's proportional and monospace ones.
inline constexpr std::string_view MEDIUM = "medium";
inline constexpr std::string_view SEMIBOLD = "semibold";
inline constexpr std::string_view DISPLAY = "display";
inline constexpr std::string_view MONO = "mono";
inline constexpr std::string_view MONO_BOLD = "mono-bold";

struct EmbeddedFace {
  std::string_view name;    // the face's registered name
  std::string_view family;  // the family it heads
  std::string_view file;    // the embedded static instance
};
// The seven embedded faces, in the order they are registered.
const std::vector<EmbeddedFace>& embedded_faces();
// The bytes of an embedded face by its name ("Inter", "Archivo-Display", ...).
std::span<const std::uint8_t> embedded_font(std::string_view face_name);

// Builds the font definitions (the seven faces, their families with the toolkit's fallbacks, the
// sizes each family is baked at) and hands them to the context for its next pass. With a
// language whose system font `cjk_font` finds, that face is registered as "CJK" and appended to
// every family; then the faces `script_font` finds for the scripts text asked for besides, each
// as "CJK Chinese", "CJK Japanese" or "CJK Korean", in their order.
void install_fonts(tovik_window::Context& ctx, std::optional<i18n::lang::Lang> language = std::nullopt,
                   std::span<const cjk_font::Script> text_scripts = {});
// The definitions for a given CJK face (none: the seven embedded faces only) and the further faces
// after it (none and the CJK face's own script passed over).
tovik_window::FontDefinitions font_definitions(const std::shared_ptr<const cjk_font::CjkFace>& cjk,
                                               std::span<const std::shared_ptr<const cjk_font::CjkFace>> further = {});

// ---- the CJK font cache ----

// The search result for a language's code: a shared face or none. Entries are added once.
struct CjkFonts {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const cjk_font::CjkFace>, std::less<>> by_code;
};
CjkFonts& CJK_FONTS();

// The system font for a Chinese or Japanese language, searched once per language code and
// process (the cache keeps a miss too); none for every other script, without touching the disk.
std::shared_ptr<const cjk_font::CjkFace> cjk_font(const i18n::lang::LangInfo& language);
// The system font for a script, searched once per process: for Chinese and Japanese the entry of
// their language (zh-CN, ja), for Korean one of its own; none for `Script::Other`.
std::shared_ptr<const cjk_font::CjkFace> script_font(cjk_font::Script script);
// "Chinese", "Japanese" or "Korean".
std::string_view script_word(cjk_font::Script script);
// The search over given candidates, without the cache.
std::shared_ptr<const cjk_font::CjkFace> search_cjk_font(cjk_font::Script script,
                                                         const std::vector<cjk_font::Candidate>& candidates);

}  // namespace zelvanor_launcher_ui::theme
