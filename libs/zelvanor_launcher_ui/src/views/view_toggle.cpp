/*
 * Draws the switch between the card and table views and writes a click back into the caller's
 * setting. Each cell carries its own paint function, which the segmented control calls with the
 * cell's rectangle and ink.
 */
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using tovik_window::Color32;
using tovik_window::Painter;
using tovik_window::Rect;
using tovik_window::Vec2;

void paint_grid(const Painter& p, Rect r, Color32 c) {
  const Vec2 m = r.center();
  // Squares of side 6 with centres 3.75 off the middle end 0.75 short of it, which leaves a gap of
  // 1.5 between neighbours.
  for (const float dx : {-3.75f, 3.75f}) {
    for (const float dy : {-3.75f, 3.75f}) p.rect_filled({{m.x + dx - 3, m.y + dy - 3}, {m.x + dx + 3, m.y + dy + 3}}, c);
  }
}

void paint_table(const Painter& p, Rect r, Color32 c) {
  const Vec2 m = r.center();
  for (const float dy : {-5.0f, 0.0f, 5.0f}) p.rect_filled({{m.x - 7.5f, m.y + dy - 1.25f}, {m.x + 7.5f, m.y + dy + 1.25f}}, c);
}

}  // namespace

void view_toggle(tovik_ui::Area& area, settings::ViewMode& view) {
  using settings::ViewMode;
  const std::string cards(i18n::t("Show apps as cards"));
  const std::string table(i18n::t("Show apps as a table"));
  const std::vector<widgets::detail::Segment> cells = {
      {{34, 34}, view == ViewMode::Grid, cards, cards, paint_grid},
      {{34, 34}, view == ViewMode::Table, table, table, paint_table},
  };
  if (const auto clicked = widgets::detail::segmented(area, theme::palette(area.ctx()), cells)) {
    // The index counts cells in the order listed above, not places on screen, so a mirrored row
    // needs no other mapping. Without a click the setting is not written.
    view = *clicked == 0 ? ViewMode::Grid : ViewMode::Table;
  }
}

}  // namespace zelvanor_launcher_ui::views
