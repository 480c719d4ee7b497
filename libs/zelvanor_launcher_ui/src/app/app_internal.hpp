#pragma once
// What the files of the app module share.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tovik_window/context.hpp"
#include "tovik_window/geometry.hpp"
#include "tovik_window/output.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::app {

// The resize cursor for the pointer at `at` over a frameless window: corners reach 15 points
// along each edge, edges are 5 points deep; none inside or outside the window.
std::optional<tovik_window::CursorIcon> resize_cursor(tovik_window::Rect window, tovik_window::Vec2 at);

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::app";

// The language the settings name, else the system's.
i18n::lang::Lang chosen_lang(const settings::Settings& s);
// The settings as the interface keeps them: the hidden-apps view goes once no app is hidden.
settings::Settings without_empty_hidden_view(settings::Settings s);
// A Chinese or Japanese language needs its system font.
bool needs_cjk(i18n::lang::Lang lang);
// The script whose system face text asks for next, for characters that no installed face draws:
// Korean for Hangul, Japanese then Chinese for kana, Chinese then Japanese for ideographs (Japanese
// first beside kana). Scripts already installed, or for which `has_face` finds none, are passed
// over, so ideographs that the Japanese face lacks fall back on the Chinese one; none when
// nothing is missing or no further face can draw it.
std::optional<i18n::lang::Script> next_text_face(tovik_window::Context::MissingCjk missing,
                                                 std::span<const i18n::lang::Script> installed,
                                                 const std::function<bool(i18n::lang::Script)>& has_face);

// Lower-cased for search: ASCII, Latin-1 and Latin Extended, Greek and Cyrillic letters (the
// scripts with letter case among the interface languages); other text and bytes that are not
// UTF-8 stay as they are.
std::string fold_case(std::string_view text);

}  // namespace zelvanor_launcher_ui::app
