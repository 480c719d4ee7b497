// The title row of the small dialogs, and the pieces their bodies share.
#include <algorithm>

#include "dialogs_internal.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

// Edge of the square picture slot. The image is requested at twice this, 80 by 80, and painted
// into the 40 by 40 rect.
constexpr float PICTURE = 40;
constexpr float TITLE_SIZE = 22;

}  // namespace

void title(Area& area, const std::optional<tovik_window::ImageSource>& picture, std::string_view title,
           std::string_view line) {
  Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const tovik_ui::Flow flow = area.prefers_right_to_left() ? tovik_ui::Flow::RightToLeft : tovik_ui::Flow::LeftToRight;
  const float width = area.available_size().x;
  // The text gets what the picture and the 4-unit gap leave: 300 wide with a picture gives 256.
  // The floor of 1 keeps the wrap width positive in a very narrow area.
  const float column_width = std::max(1.0f, width - (picture ? PICTURE : 0.0f) - 4);
  // The column's height decides the row's: measure the wrapped title and the line first.
  const widgets::StyledText heading = widgets::heading(title, TITLE_SIZE, p.text_strong);
  tovik_window::LayoutJob job;
  job.append(heading.text, heading.format);
  const float title_height = ctx.layout(tovik_ui::wrap_words(ctx, job, column_width)).size.y;
  float column_height = title_height;
  // The 4 here is the column's item spacing set further down; change both together or the row is
  // reserved at the wrong height.
  if (!line.empty()) column_height += 4 + widgets::caps(ctx, line, 11, theme::MONO, 1.65f, p.text_faint)->size.y;
  const float height = std::max({area.style().spacing.interact_size.y, column_height, picture ? PICTURE : 0.0f});
  area.row(height, flow, [&](Area& row) {
    // With no automatic spacing, the explicit 4 is the one gap between picture and text, which is
    // what column_width subtracts.
    row.set_item_spacing(0);
    if (picture) {
      const tovik_window::Rect r = row.reserve({PICTURE, PICTURE});
      // The slot is already reserved, so when the image can't be had the text still starts at the
      // same place, beside a blank square.
      if (auto image = ctx.try_load_image(*picture, {2 * PICTURE, 2 * PICTURE})) row.painter().image(image->texture, r);
    }
    row.add_space(4);
    row.fixed({column_width, column_height}, tovik_ui::Flow::TopDown, [&](Area& column) {
      column.set_item_spacing(4);
      widgets::show(column, heading, true);
      if (!line.empty()) widgets::hud(column, line, p.text_faint);
    });
  });
  area.add_space(14);
}

// Returns a pointer into ui.entries, or null when no entry has that id. It holds only while the
// entries stay in place, so don't keep it across a change to them.
const model::AppEntry* find_entry(const UiState& ui, std::string_view app) {
  const auto it = std::find_if(ui.entries.begin(), ui.entries.end(),
                               [&](const model::AppEntry& e) { return e.app->id == app; });
  return it == ui.entries.end() ? nullptr : &*it;
}

float content_width(const Context& ctx) { return ctx.screen_rect().width(); }

// Leaves 80 units of the screen free and stops at the cap: with a cap of 480, a screen 1000 wide
// gives 480 and one 500 wide gives 420.
float dialog_width(const Context& ctx, float cap) { return std::max(1.0f, std::min(content_width(ctx) - 80, cap)); }

tovik_window::Response paragraph(Area& area, std::string_view text, tovik_window::Color32 color) {
  return tovik_ui::label(area,
                         tovik_window::LayoutJob::single(std::string(text),
                                                         area.style().font(tovik_window::TextStyle::Body), color),
                         true);
}

}  // namespace zelvanor_launcher_ui::dialogs
