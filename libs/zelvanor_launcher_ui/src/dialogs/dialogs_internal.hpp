#pragma once
// What the sources of the dialogs module share.
#include <string_view>

#include "dialogs/dialogs.hpp"

namespace zelvanor_launcher_ui::dialogs {

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::dialogs";

// The app's row; none when the list no longer has it.
const model::AppEntry* find_entry(const UiState& ui, std::string_view app);
// The window's content width in points.
float content_width(const Context& ctx);
// The content width less 80 points, at most `cap` (and at least 1).
float dialog_width(const Context& ctx, float cap);
// A wrapping label at the body text size.
tovik_window::Response paragraph(Area& area, std::string_view text, tovik_window::Color32 color);

}  // namespace zelvanor_launcher_ui::dialogs
