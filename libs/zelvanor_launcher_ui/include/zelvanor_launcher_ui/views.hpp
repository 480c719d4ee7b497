#pragma once
// The pieces of the main window's regions that need no interface state: the text pieces that
// cards, table cells, banners and dialogs put around versions and times (every text looked up in
// the current language), and the toolbar's view toggle. The regions themselves are in regions.hpp.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_ui/area.hpp"
#include "tovik_window/context.hpp"

#include "zelvanor_launcher_ui/local_time.hpp"
#include "zelvanor_launcher_ui/model.hpp"
#include "zelvanor_launcher_ui/settings.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::views {

// The version line of an app's card. Never empty: with nothing to say it is one space, so that
// the line keeps its height.
std::string version_line(const model::AppEntry& entry, model::AppStatus status,
                         local_time::ZoneCache& zones = local_time::cache());

// "Mar 5, 2025" in the local time zone, the month name translated.
std::string date_text(std::int64_t unix_seconds, local_time::ZoneCache& zones = local_time::cache());

// "just now", minutes, hours, "yesterday", days; from 30 days on the date of `then`.
std::string ago_text(std::int64_t then, std::int64_t now, local_time::ZoneCache& zones = local_time::cache());

// The text when its button (label plus 32 points) fits `available`, else the first alternative
// that fits, else the last alternative.
std::string_view fitted(tovik_window::Context& ctx, std::string_view text, const std::vector<std::string_view>& alternatives,
                        float available);

// One line in font `a`, a 4-point gap and one line in font `b`.
float lines_height(tovik_window::Context& ctx, const tovik_window::FontId& a, const tovik_window::FontId& b);

// A column of two lines: the first drawn by `first_line` into a left-to-right row that takes what
// the gap and the second line leave of the area's height, its items centred vertically in it;
// `line_gap` points; then the app's category translated with the app id as context, in
// `second_font` and `palette.text_muted`, on one line cut with "…" at the area's width (its whole
// text shown on hover when cut). Give it an area as high as `lines_height` of the two fonts.
void centered_lines(tovik_ui::Area& area, float line_gap, const zelvanor_launcher_core::catalog::TovikApp& app,
                    const std::function<void(tovik_ui::Area&)>& first_line, const tovik_window::FontId& second_font,
                    const theme::Palette& palette);

// Two joined 34-point cells, cards left of table; a click sets the view at once.
void view_toggle(tovik_ui::Area& area, settings::ViewMode& view);

}  // namespace zelvanor_launcher_ui::views
