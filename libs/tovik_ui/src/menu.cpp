/*
 * Builds the rows of a menu and the popup that holds them. A row measures its text first, claims a
 * rectangle from that size, then paints the highlight and the text over it. popup_menu turns a
 * button click into a change of the open state kept in the context, then lets combo::Menu run the
 * body that adds the rows. A click on item closes the open popup, while selectable leaves that to
 * its caller.
 */
#include "tovik_ui/menu.hpp"

#include <algorithm>
#include <string>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/paint.hpp"
#include "tovik_ui/popup.hpp"

namespace tovik_ui::menu {
namespace {

using tovik_window::AccessNode;
using tovik_window::Color32;
using tovik_window::LayoutJob;
using tovik_window::Role;
using tovik_window::TextStyle;

tovik_window::Galley body_text(Area& area, std::string_view text, Color32 color) {
  return area.ctx().layout(LayoutJob::single(std::string(text), area.style().font(TextStyle::Body), color));
}

// The tallest of the three wins: with a minimum of 0, an interact height of 18, text of 14 and
// padding of 4, the row is 22 high.
float row_height(const Style& style, const tovik_window::Galley& g, float min_height) {
  return std::max({min_height, style.spacing.interact_size.y, g.size.y + 2 * style.spacing.button_padding.y});
}

}  // namespace

Response item(Area& area, std::string_view text, std::optional<Color32> color) {
  const Style& style = area.style();
  const tovik_window::Visuals& v = style.visuals;
  // A disabled area overrides the caller's colour.
  const Color32 ink = area.enabled() ? color.value_or(v.text_color()) : v.widgets.noninteractive.fg_stroke.color;
  const tovik_window::Galley g = body_text(area, text, ink);
  // Fills the available width but never cuts into the text: with 100 available, text of 120 and
  // padding of 4, the row is 128 wide and runs past the area.
  const float width = std::max(area.available_size().x, g.size.x + 2 * style.spacing.button_padding.x);
  const Response r = area.allocate({width, row_height(style, g, 0)}, Sense::Click);
  const Painter painter = area.painter();
  if (r.hovered || r.pressed || r.has_focus) painter.rect_filled(r.rect, v.widgets.hovered.weak_bg_fill);
  painter.galley({r.rect.min.x + style.spacing.button_padding.x, r.rect.center().y - g.size.y / 2}, g);
  AccessNode node = AccessNode::of(Role::Button, std::string(text), r.rect, r.id);
  node.enabled = r.enabled;
  node.hovered = r.hovered;
  area.ctx().access_node(std::move(node));
  // Closes whichever popup is open, as the context holds just one; the caller still sees the click
  // in the returned response.
  if (r.clicked) popup::close(area.ctx());
  return r;
}

void separator(Area& area) {
  const Rect r = area.reserve({area.available_size().x, 7});
  const tovik_window::Stroke line = area.style().visuals.widgets.noninteractive.bg_stroke;
  // The line starts 3 below the top of the 7 reserved, so a width of 1 leaves 3 on either side;
  // thinner strokes are raised to 1.
  area.painter().rect_filled(Rect{{r.min.x, r.min.y + 3}, {r.max.x, r.min.y + 3 + std::max(1.0f, line.width)}}, line.color);
}

// Gives a row's height without adding one, measuring a sample digit in the font selectable uses.
// It matches a real row as long as that row's text is no taller than the digit's line.
float selectable_height(const Area& area, float min_height) {
  const Style& style = area.style();
  const tovik_window::Galley g =
      area.ctx().layout(LayoutJob::single(std::string("0"), style.font(TextStyle::Body), style.visuals.text_color()));
  return row_height(style, g, min_height);
}

Response selectable(Area& area, std::string_view text, const Row& row) {
  const Style& style = area.style();
  const tovik_window::Visuals& v = style.visuals;
  const bool enabled = area.enabled() && row.enabled;
  const Color32 ink = !enabled      ? v.widgets.noninteractive.fg_stroke.color
                      : row.selected ? v.selection_stroke.color
                                     : row.color.value_or(v.text_color());
  const tovik_window::Galley g = body_text(area, text, ink);
  const Vec2 size{std::max(area.available_size().x, g.size.x + 2 * style.spacing.button_padding.x),
                  row_height(style, g, row.min_height)};
  Response r;
  if (enabled) {
    r = area.allocate(size, Sense::Click);
  } else {
    // Allocation takes its enabled state from the area, so the flag is switched off for this row
    // alone and put back afterwards; otherwise the rows that follow would be disabled too.
    const bool was = area.enabled();
    area.set_enabled(false);
    r = area.allocate(size, Sense::Click);
    area.set_enabled(was);
  }
  const Painter painter = area.painter();
  // Selection takes precedence over hover, so pointing at a selected row does not change its fill.
  if (row.selected) {
    painter.rect_filled(r.rect, enabled ? v.selection_fill : v.widgets.noninteractive.weak_bg_fill);
  } else if (r.hovered || r.pressed || r.has_focus) {
    painter.rect_filled(r.rect, v.widgets.hovered.weak_bg_fill);
  }
  painter.galley({r.rect.min.x + style.spacing.button_padding.x, r.rect.center().y - g.size.y / 2}, g);
  AccessNode node = AccessNode::of(Role::ListItem, std::string(text), r.rect, r.id);
  node.selected = row.selected;
  node.enabled = enabled;
  node.hovered = r.hovered;
  area.ctx().access_node(std::move(node));
  return r;
}

bool popup_menu(Area& area, const Response& button, float min_width, const std::function<void(Area&)>& body) {
  Context& ctx = area.ctx();
  // The popup's id derives from the button's, so the button must keep its id between passes for
  // the menu to stay open.
  const Id pid = combo::popup_id(button.id);
  // The state changes before show runs, so this pass already acts on the click. Opening replaces
  // any other open popup, since a single id is stored.
  if (button.clicked) {
    if (popup::is_open(ctx, pid)) {
      popup::close(ctx);
    } else {
      popup::open(ctx, pid);
    }
  }
  const Style& style = ctx.style();
  const float inset = style.spacing.menu_margin.left + style.visuals.window_stroke.width;
  combo::Menu menu = combo::Menu::with_popup(pid, area, button);
  menu.close_behavior = combo::CloseBehavior::CloseOnClickOutside;
  menu.max_height = std::max(0.0f, ctx.input().screen_size.value_or(Vec2{0, 0}).y);
  // min_width is for the content, so both insets are added, while the button's width counts as the
  // whole frame: a button of 80, a minimum of 100 and insets of 5 give 110.
  return menu.show(std::max(button.rect.width(), min_width + 2 * inset), {}, body);
}

}  // namespace tovik_ui::menu
