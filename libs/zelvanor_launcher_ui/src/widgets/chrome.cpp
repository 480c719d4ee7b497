/*
 * Draws the window's caption buttons and the line glyphs of the icon buttons, and turns clicks on
 * the caption buttons into viewport commands. A band along the window's edge stays free for
 * resizing: it is cut from the part of a button that senses the pointer, and a click is tested
 * against it again before a command is sent. Buttons follow one path: take space, read the
 * pointer, paint for that state, then publish an accessibility node and a tooltip.
 */
#include <cmath>
#include <numbers>

#include "tovik_ui/paint.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::widgets {
namespace {

using tovik_window::AccessNode;
using tovik_window::CursorIcon;
using tovik_window::Role;
using tovik_window::Sense;
using tovik_window::ViewportCommand;

constexpr Color32 CLOSE_RED = Color32::hex(0xC42B1C);

std::string_view key_text(WindowButton which) {
  using i18n::t;
  switch (which) {
    case WindowButton::Minimize: return t("Minimize");
    case WindowButton::Maximize: return t("Maximize");
    case WindowButton::Restore: return t("Restore");
    case WindowButton::Close: return t("Close");
  }
  // Reached only by a value outside the cases above; the function has to return something on that
  // path too.
  return t("Close");
}

// A press that lands in the resize band does not count.
bool accepted(const Response& r, Rect inner) {
  // A click may carry no pointer position. There is then no point to test against the band, so it
  // counts as it is.
  return r.clicked && (!r.interact_pointer_pos || inner.contains(*r.interact_pointer_pos));
}

Vec2 at(Vec2 c, float x, float y) { return {c.x + x, c.y + y}; }

}  // namespace

// Zero while the window is maximized or full screen, 5 otherwise. A state the viewport does not
// report counts as false, so an unknown window keeps its band.
float resize_band(const Context& ctx) {
  const auto& v = ctx.viewport();
  return v.maximized.value_or(false) || v.fullscreen.value_or(false) ? 0.0f : 5.0f;
}

// Returns the raw response: dropping presses that land in the resize band is left to the caller,
// as window_buttons does through accepted.
Response window_button(Area& area, WindowButton which, float height) {
  const theme::Palette& p = theme::palette(area.ctx());
  // Only the live part senses the pointer: two overlapping items would take the hover from each other.
  const Rect rect = area.reserve({46, height});
  const float band = resize_band(area.ctx());
  Rect live = rect;
  // Only sensing shrinks, not the painted area: with a height of 32 and a band of 5, the pointer
  // is felt from 5 to 32 below the top.
  live.min.y += band;
  // Close gives up a strip on its right as well, so 41 of its 46 units stay live beside a band of
  // 5.
  if (which == WindowButton::Close) live.max.x -= band;
  // The enumerator is mixed into the id, which keeps the buttons of one area apart. Maximize and
  // Restore therefore have different ids although they take the same place.
  const Response r = area.interact(live, area.id().with(static_cast<std::uint64_t>(which)), Sense::Focusable);
  const Painter painter = area.painter();
  // The fill covers the full rectangle, so a hovered button shows no bare strip where the band was
  // cut off.
  if (r.hovered) painter.rect_filled(rect, which == WindowButton::Close ? CLOSE_RED : p.line);
  const Color32 ink = !r.hovered ? p.text_muted : which == WindowButton::Close ? Color32::white() : p.text_strong;
  const Vec2 c = rect.center();
  switch (which) {
    case WindowButton::Minimize: painter.line(at(c, -5, 0), at(c, 5, 0), 1, ink); break;
    case WindowButton::Maximize: painter.rect_stroke({at(c, -5, -5), at(c, 5, 5)}, 1, ink); break;
    // The front window is a full square of side 8; the two lines add the top and right edges of a
    // second one, shifted by 2 up and to the right.
    case WindowButton::Restore:
      painter.rect_stroke({at(c, -5, -3), at(c, 3, 5)}, 1, ink);
      painter.line(at(c, -3, -5), at(c, 5, -5), 1, ink);
      painter.line(at(c, 5, -5), at(c, 5, 3), 1, ink);
      break;
    case WindowButton::Close:
      painter.line(at(c, -5, -5), at(c, 5, 5), 1, ink);
      painter.line(at(c, -5, 5), at(c, 5, -5), 1, ink);
      break;
  }
  const std::string text(key_text(which));
  AccessNode node = AccessNode::of(Role::Button, text, live);
  node.enabled = area.enabled();
  node.hovered = r.hovered;
  area.ctx().access_node(std::move(node));
  tovik_ui::tooltip(area.ctx(), r, text);
  return r;
}

void window_buttons(Area& area, float height) {
  Context& ctx = area.ctx();
  const float band = resize_band(ctx);
  const Rect inner = ctx.screen_rect().shrink(band);
  area.scope([&](Area& row) {
    row.set_item_spacing(0);  // the buttons touch, as the system's do
    if (accepted(window_button(row, WindowButton::Close, height), inner)) ctx.send_viewport_command(ViewportCommand::close());
    // One reading picks both the icon and the command, so they can't disagree: a maximized window
    // shows Restore and is sent maximized(false).
    const bool maximized = ctx.viewport().maximized.value_or(false);
    if (accepted(window_button(row, maximized ? WindowButton::Restore : WindowButton::Maximize, height), inner)) {
      ctx.send_viewport_command(ViewportCommand::maximized(!maximized));
    }
    if (accepted(window_button(row, WindowButton::Minimize, height), inner)) {
      ctx.send_viewport_command(ViewportCommand::minimized(true));
    }
  });
}

void paint_glyph(const Painter& painter, Rect rect, Glyph glyph, Color32 color) {
  constexpr float STROKE = 1.5f;
  const Vec2 c = rect.center();
  switch (glyph) {
    case Glyph::Pause:
      painter.rect_filled({at(c, -4.25f, -5), at(c, -1.75f, 5)}, color);
      painter.rect_filled({at(c, 1.75f, -5), at(c, 4.25f, 5)}, color);
      break;
    case Glyph::Cross:
      painter.line(at(c, -4.5f, -4.5f), at(c, 4.5f, 4.5f), STROKE, color);
      painter.line(at(c, -4.5f, 4.5f), at(c, 4.5f, -4.5f), STROKE, color);
      break;
    case Glyph::Sun:
      painter.circle_stroke(c, 3.2f, STROKE, color);
      // Eight rays, 45 degrees apart, run from radius 4.8 to 6.6 and so start clear of the circle
      // of radius 3.2.
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 4;
        painter.line(at(c, 4.8f * std::cos(a), 4.8f * std::sin(a)), at(c, 6.6f * std::cos(a), 6.6f * std::sin(a)),
                     STROKE, color);
      }
      break;
    case Glyph::Gear:
      detail::paint_gear(painter, c, color);
      break;
    case Glyph::Refresh: {
      std::vector<Vec2> arc;
      for (int k = 0; k <= 12; ++k) {
        // With y growing downwards, -90 degrees is the top and the arc runs clockwise. The last
        // step ends at -90 + 12 * 23.4 = 190.8 degrees, which leaves a gap of 79.2 at the upper
        // left.
        const float deg = -90.0f + 23.4f * static_cast<float>(k);
        const float a = deg * std::numbers::pi_v<float> / 180;
        arc.push_back(at(c, 6 * std::cos(a), 6 * std::sin(a)));
      }
      painter.polyline(arc, STROKE, color);
      const Vec2 tip = arc.front();
      // The arrowhead sits on the arc's first point and points left, into the gap.
      painter.convex_filled({at(tip, -2.4f, -0.6f), at(tip, 1.6f, -3.0f), at(tip, 1.2f, 1.8f)}, color);
      break;
    }
  }
}

// The hover text is also the button's accessible name, so it has to say what the button does.
Response glyph_button(Area& area, Glyph glyph, std::string_view hover_text) {
  const theme::Palette& p = theme::palette(area.ctx());
  const Response r = area.allocate({34, 34}, Sense::Focusable);
  if (r.hovered) {
    area.painter().rect_filled(r.rect, p.inverse);
  } else {
    area.painter().rect_stroke(r.rect, 1, p.line);
  }
  // Hovering swaps the thin frame for a solid fill, and the glyph needs the matching inverse ink
  // to stay visible on it.
  paint_glyph(area.painter(), r.rect, glyph, r.hovered ? p.on_inverse : p.text_muted);
  AccessNode node = AccessNode::of(Role::Button, std::string(hover_text), r.rect);
  node.enabled = area.enabled();
  area.ctx().access_node(std::move(node));
  tovik_ui::tooltip(area.ctx(), r, hover_text);
  if (r.hovered) area.ctx().set_cursor(CursorIcon::PointingHand);
  return r;
}

}  // namespace zelvanor_launcher_ui::widgets
