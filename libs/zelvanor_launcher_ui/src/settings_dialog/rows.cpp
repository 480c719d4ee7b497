/*
 * Lays out the settings pages' labelled rows and their small muted notes. A row measures its label
 * first, then puts the control at the far end of the same line or, when both don't fit, below the
 * label. Either way the content callback receives the label's id, so that it can name its control
 * by it.
 */
#include <algorithm>
#include <cmath>

#include "settings_dialog/settings_dialog_internal.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

using tovik_ui::Area;
using tovik_ui::Flow;
using tovik_window::LayoutJob;
using tovik_window::TextStyle;

LayoutJob body_text(const Area& area, std::string_view text) {
  return LayoutJob::single(std::string(text), area.style().font(TextStyle::Body), theme::palette(area.ctx()).text);
}

}  // namespace

void row(Area& area, std::string_view label, float control_width, const RowContent& content) {
  const float label_width = area.ctx().layout(body_text(area, label)).size.x;
  const float needed = label_width + control_width + area.style().spacing.item_spacing.x;
  // With a label of 120, a control of 210 and a spacing of 8, a row needs 338; an area of 300 gets
  // the stacked form, where the control isn't held to control_width.
  if (needed > area.available_size().x) {
    const tovik_window::Response l = tovik_ui::label(area, body_text(area, label));
    content(area, l.id);
    return;
  }
  const float height = area.style().spacing.interact_size.y;
  area.row(height, area.prefers_right_to_left() ? Flow::RightToLeft : Flow::LeftToRight, [&](Area& line) {
    const tovik_window::Response l = tovik_ui::label(line, body_text(line, label));
    line.scope(Flow::RightToLeft, [&](Area& end) {
      const float available = end.available_size().x;
      // The control shrinks to the room left, to 180 instead of 210 for example; a NaN room keeps
      // control_width.
      const float width = std::isnan(available) ? control_width : std::min(control_width, available);
      end.fixed({width, 34}, Flow::LeftToRight, [&](Area& control) { content(control, l.id); });
    });
  });
}

tovik_window::Response note(Area& area, std::string_view text) {
  return tovik_ui::label(area,
                         LayoutJob::single(std::string(text), tovik_window::FontId{12, area.style().font(TextStyle::Body).family},
                                           theme::palette(area.ctx()).text_muted),
                         !area.horizontal());
}

}  // namespace zelvanor_launcher_ui::settings_dialog
