/*
 * Draws a clickable header with a triangular marker and, while open, runs the body in a nested
 * scope below it. A click flips the remembered flag before anything is painted, so marker,
 * accessibility node, body and return value agree within the pass.
 */
#include "tovik_ui/collapsing.hpp"

#include <algorithm>

#include "tovik_ui/text.hpp"

namespace tovik_ui {

bool collapsing(Area& area, Id id, tovik_window::LayoutJob header, bool default_open,
                const std::function<void(Area&)>& body) {
  Context& ctx = area.ctx();
  const Id key = id.with("tovik_ui::collapsing");
  // Nothing is stored until the first click, so `default_open` decides anew on each pass before
  // that.
  bool open = ctx.temp_get<bool>(key).value_or(default_open);
  const float marker = area.style().spacing.icon_width;
  const float gap = area.style().spacing.icon_spacing;
  const tovik_window::Galley g = ctx.layout(header);
  const Vec2 size{marker + gap + g.size.x, std::max(g.size.y, marker)};
  const Response r = area.interact(area.reserve(size), id, Sense::Focusable);
  if (r.clicked) {
    open = !open;
    ctx.temp_insert(key, open);
  }
  const tovik_window::WidgetVisuals& state = r.hovered ? area.style().visuals.widgets.hovered
                                                       : area.style().visuals.widgets.inactive;
  const Vec2 c{r.rect.min.x + marker / 2, r.rect.center().y};
  // With an icon width of 10 this is 3, so the open marker is 6 wide and 4.5 high.
  const float h = marker * 0.3f;
  if (open) {
    area.painter().convex_filled({{c.x - h, c.y - h / 2}, {c.x + h, c.y - h / 2}, {c.x, c.y + h}}, state.fg_stroke.color);
  } else {
    area.painter().convex_filled({{c.x - h / 2, c.y - h}, {c.x + h, c.y}, {c.x - h / 2, c.y + h}}, state.fg_stroke.color);
  }
  area.painter().galley({r.rect.min.x + marker + gap, r.rect.center().y - g.size.y / 2}, g, state.fg_stroke.color);
  tovik_window::AccessNode node = tovik_window::AccessNode::of(tovik_window::Role::Button, job_text(header), r.rect);
  node.selected = open;
  ctx.access_node(std::move(node));
  if (r.hovered) ctx.set_cursor(tovik_window::CursorIcon::PointingHand);
  if (open) area.scope(body);
  return open;
}

}  // namespace tovik_ui
