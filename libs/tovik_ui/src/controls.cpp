/*
 * Draws a checkbox, a spinner and an image, each in a single call that claims a rectangle from the
 * Area, paints inside it and registers an accessibility node under the same id. Claiming comes
 * before painting because the response supplies both the rectangle and the interaction state. No
 * state is kept here between calls: the caller owns the checkbox value, and the spinner's angle
 * follows the context's clock.
 */
#include "tovik_ui/controls.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "tovik_ui/paint.hpp"
#include "tovik_ui/text.hpp"

namespace tovik_ui {
namespace {

using tovik_window::AccessNode;
using tovik_window::Color32;
using tovik_window::LayoutJob;
using tovik_window::Role;
using tovik_window::TextStyle;
using tovik_window::WidgetVisuals;

// The first match wins: disabled beats everything, and focus beats hover, so a focused box under
// the pointer gets the active look. The result refers into style, which must outlive it.
const WidgetVisuals& state_of(const Style& style, const Response& r) {
  const tovik_window::WidgetStates& w = style.visuals.widgets;
  if (!r.enabled) return w.noninteractive;
  if (r.pressed || r.has_focus) return w.active;
  if (r.hovered) return w.hovered;
  return w.inactive;
}

}  // namespace

Toggled checkbox(Area& area, bool& value, std::string_view text, std::string_view hover_text) {
  Context& ctx = area.ctx();
  const Style& style = area.style();
  const tovik_window::Spacing& sp = style.spacing;
  // The text is laid out before there is a response, because its size feeds the allocation, so the
  // colour depends on the area's own enabled flag.
  const Color32 text_color = area.enabled() ? style.visuals.text_color() : style.visuals.widgets.noninteractive.fg_stroke.color;
  const tovik_window::Galley g = ctx.layout(LayoutJob::single(std::string(text), style.font(TextStyle::Body), text_color));
  const float box = sp.icon_width;
  const Vec2 size{box + (text.empty() ? 0 : sp.icon_spacing + g.size.x),
                  std::max({g.size.y, box, sp.interact_size.y})};
  Toggled out;
  Response& r = out.response = area.allocate(size, Sense::Click);
  // Flipped before painting, so the mark and the accessibility node show the new value in this
  // same pass.
  if (r.clicked) {
    value = !value;
    out.changed = true;
  }

  const Painter painter = area.painter();
  const WidgetVisuals& state = state_of(style, r);
  // Rounding keeps the top edge on a whole coordinate: a centre at 20 with a box of 15 gives 12.5,
  // which becomes 13.
  const Rect square = Rect::from_min_size({r.rect.min.x, std::round(r.rect.center().y - box / 2)}, {box, box});
  if (value) {
    const tovik_window::Visuals& v = style.visuals;
    paint::boxed(painter, square, area.enabled() ? v.selection_fill : state.bg_fill, state.bg_stroke);
    const Color32 mark = area.enabled() ? v.selection_stroke.color : state.fg_stroke.color;
    const float w = box;
    painter.polyline({{square.min.x + 0.22f * w, square.min.y + 0.52f * w},
                      {square.min.x + 0.42f * w, square.min.y + 0.72f * w},
                      {square.min.x + 0.78f * w, square.min.y + 0.30f * w}},
                     1.5f, mark);
  } else {
    paint::boxed(painter, square, state.bg_fill, state.bg_stroke);
  }
  if (!text.empty()) painter.galley({square.max.x + sp.icon_spacing, r.rect.center().y - g.size.y / 2}, g);

  AccessNode node = AccessNode::of(Role::CheckBox, std::string(text), r.rect, r.id);
  node.checked = value;
  node.enabled = r.enabled;
  node.hovered = r.hovered;
  ctx.access_node(std::move(node));
  tooltip(ctx, r, hover_text);
  return out;
}

Response spinner(Area& area, float size, std::optional<Color32> color) {
  Context& ctx = area.ctx();
  const Response r = area.allocate({size, size}, Sense::Hover);
  const double t = ctx.time();
  // A 240-degree arc at most, growing and shrinking as it turns once a second.
  const double start = t * 2 * std::numbers::pi;
  // The sine also goes negative, so the arc reaches 240 degrees ahead of start at t = pi/2, the
  // same distance behind it at 3*pi/2, and shrinks to nothing in between.
  const double sweep = std::numbers::pi * 4 / 3 * std::sin(t);
  // Size 32 gives a stroke of 4 and a radius of 12, so the outer edge at 14 stays within the half
  // size of 16.
  const float stroke = std::max(1.0f, size / 8);
  const float radius = size / 2 - stroke;
  constexpr int POINTS = 20;
  std::vector<Vec2> points;
  points.reserve(POINTS + 1);
  const Vec2 c = r.rect.center();
  for (int i = 0; i <= POINTS; ++i) {
    const double a = start + sweep * i / POINTS;
    points.push_back({c.x + radius * float(std::cos(a)), c.y + radius * float(std::sin(a))});
  }
  area.painter().polyline(points, stroke, color.value_or(area.style().visuals.text_color()));
  ctx.access_node(AccessNode::of(Role::ProgressIndicator, "", r.rect, r.id));
  // Asks for another pass each time; without it the arc would stand still until something else
  // caused a repaint.
  ctx.request_repaint();
  return r;
}

Response image(Area& area, const tovik_window::Image& image, Vec2 size, std::string_view alt) {
  const Response r = area.allocate(size, Sense::Hover);
  const Painter painter = area.painter();
  if (image.bg_fill.a != 0) painter.rect_filled(r.rect, image.bg_fill);
  painter.image(image.texture, r.rect, image.uv, image.tint);
  area.ctx().access_node(AccessNode::of(Role::Image, std::string(alt), r.rect, r.id));
  return r;
}

}  // namespace tovik_ui
