/*
 * Draws a row of touching cells of which one can be clicked, and supplies the cells for the theme
 * choice. A cell's colours come from its selected and hovered state, and its content from the
 * paint function it carries. The selection itself is not changed here: the caller gets the clicked
 * index and acts on it.
 */
#include <algorithm>

#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::widgets {

using tovik_window::AccessNode;
using tovik_window::CursorIcon;
using tovik_window::Role;
using tovik_window::Sense;

std::vector<Cell<theme::ThemeChoice>> theme_cells() {
  using i18n::t;
  const std::string system(t("Match system"));
  const std::string dark(t("Dark"));
  const std::string light(t("Light"));
  return {{theme::ThemeChoice::System, system, system},
          {theme::ThemeChoice::Dark, dark, dark},
          {theme::ThemeChoice::Light, light, light}};
}

namespace detail {

std::shared_ptr<const Galley> cell_label(Context& ctx, std::string_view label, Color32 color) {
  return caps(ctx, label, 11, theme::MONO, 1.65f, color);
}

std::optional<std::size_t> segmented(Area& area, const theme::Palette& palette, const std::vector<Segment>& segments) {
  std::optional<std::size_t> clicked;
  area.scope([&](Area& row) {
    row.set_item_spacing(0);
    const bool reversed = row.prefers_right_to_left();
    std::vector<std::size_t> order(segments.size());
    // Maps places on screen to indices: three segments in a right-to-left row are drawn as 2, 1,
    // 0.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = reversed ? order.size() - 1 - i : i;
    std::vector<Rect> rects;
    for (std::size_t i : order) {
      const Segment& s = segments[i];
      const Response r = row.allocate(s.size, Sense::Click);
      const Color32 fill = s.selected ? palette.inverse : r.hovered ? palette.bg_alt : Color32::transparent();
      // A selected cell ignores hover, so its fill and ink always come as a matching pair.
      const Color32 ink = s.selected ? palette.on_inverse : r.hovered ? palette.text_strong : palette.text_muted;
      if (fill.a != 0) row.painter().rect_filled(r.rect, fill);
      s.paint(row.painter(), r.rect, ink);
      AccessNode node = AccessNode::of(Role::Button, s.access_label, r.rect);
      node.selected = s.selected;
      node.hovered = r.hovered;
      row.ctx().access_node(std::move(node));
      tovik_ui::tooltip(row.ctx(), r, s.tooltip);
      if (r.hovered) row.ctx().set_cursor(CursorIcon::PointingHand);
      // This is the index in the caller's list, not the place on screen, so callers need not know
      // the direction.
      if (r.clicked) clicked = i;
      rects.push_back(r.rect);
    }
    // Without segments there is no first rectangle to start the span from, and nothing to frame.
    if (rects.empty()) return;
    Rect span = rects.front();
    for (const Rect& r : rects) {
      span = {{std::min(span.min.x, r.min.x), std::min(span.min.y, r.min.y)},
              {std::max(span.max.x, r.max.x), std::max(span.max.y, r.max.y)}};
    }
    // The frame and dividers come after all the cells, as a cell's fill would otherwise cover the
    // lines at its edges.
    row.painter().rect_stroke(span, 1, palette.line);
    for (std::size_t k = 1; k < rects.size(); ++k) {
      // The divider lies on the edge shared with the cell drawn before: the left one normally, the
      // right one in a mirrored row. The first cell has none, so three cells get two.
      const float x = reversed ? rects[k].max.x : rects[k].min.x;
      row.painter().line({x, rects.front().min.y}, {x, rects.front().max.y}, 1, palette.line);
    }
  });
  return clicked;
}

}  // namespace detail
}  // namespace zelvanor_launcher_ui::widgets
