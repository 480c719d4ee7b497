/*
 * Draws the button with the three dots and the popup menu that belongs to it, and works out where
 * that popup fits in the window. A popup is placed by its height, which is known only after its
 * content was drawn once. The first pass after opening therefore draws it far outside the window,
 * and later passes use the height measured in the pass before.
 */
#include <imgui.h>

#include <algorithm>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/paint.hpp"
#include "tovik_ui/popup.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::widgets {
namespace {

using tovik_window::AccessNode;
using tovik_window::CursorIcon;
using tovik_window::LayoutJob;
using tovik_window::Role;
using tovik_window::Sense;

constexpr float MIN_SIDE = 34;
constexpr float MENU_CONTENT_WIDTH = 200;
// Where a menu is measured before it is placed, and the room it has there.
constexpr float AWAY = -100000;
constexpr float MEASURING_HEIGHT = 10000;

}  // namespace

// Tries below the button, above it, then beside it, and shortens the list only when the window
// itself is too low. The frame is the part of the popup's height outside the list.
MenuPlace menu_place(Rect button, float width, std::optional<float> list, float frame, Rect window) {
  if (!list) return {{AWAY, AWAY}, MEASURING_HEIGHT};
  const float height = *list + frame;
  // The window's left edge is applied last and so wins when the popup is wider than the window.
  const float left = std::max(window.min.x, std::min(button.min.x, window.max.x - width));
  const float below = window.max.y - button.max.y;
  const float above = button.min.y - window.min.y;
  if (height <= below) return {{left, button.max.y}, *list};
  // In a window 600 high, with a button from 300 to 334, a popup of 290 does not fit the 266 below
  // but fits the 300 above, so its top lies at 10.
  if (height <= above) return {{left, button.min.y - height}, *list};
  if (height <= window.height()) {
    float x = button.max.x;
    // Right of the button first, then left of it; when neither side has room the popup covers the
    // button.
    if (x + width > window.max.x) x = button.min.x - width >= window.min.x ? button.min.x - width : left;
    return {{x, std::max(window.min.y, std::min(button.min.y, window.max.y - height))}, *list};
  }
  // The larger side gets the list, less the frame: 150 below and 100 above, with a frame of 10,
  // gives a list of 140 below.
  if (below >= above) return {{left, button.max.y}, std::max(0.0f, below - frame)};
  return {{left, window.min.y}, std::max(0.0f, above - frame)};
}

tovik_window::Id more_menu_popup(tovik_window::Id button) { return tovik_ui::combo::popup_id(button); }

Response more_menu(Area& area, std::string_view access_label, const std::function<void(Area&)>& content) {
  Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const Galley dots = ctx.layout(LayoutJob::single("\u2026", {15, std::string(tovik_window::PROPORTIONAL)}, p.text_muted));
  const Response r = area.allocate({std::max(MIN_SIDE, dots.size.x + 16), MIN_SIDE}, Sense::Focusable);
  const tovik_window::Id popup = more_menu_popup(r.id);
  // Read before the click is handled, so the button's look and the toggle below rest on the same
  // state.
  const bool open = tovik_ui::popup::is_open(ctx, popup);

  const bool hot = (r.hovered && area.enabled()) || open;
  tovik_ui::paint::boxed(area.painter(), r.rect, hot ? p.bg_alt : p.bg, tovik_window::Stroke{1, p.line_strong});
  // The dots sit on the baseline: lifted by a fifth of the size, they look centred.
  area.painter().galley(r.rect.center() - dots.size * 0.5f - Vec2{0, 3}, dots, p.text_muted);
  AccessNode node = AccessNode::of(Role::Button, std::string(access_label), r.rect);
  node.enabled = area.enabled();
  ctx.access_node(std::move(node));
  if (r.hovered && area.enabled()) ctx.set_cursor(CursorIcon::PointingHand);

  if (r.clicked) {
    if (open) {
      tovik_ui::popup::close(ctx);
    } else {
      tovik_ui::popup::open(ctx, popup);
    }
  } else if (open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    tovik_ui::popup::close(ctx);
  }

  tovik_ui::combo::Menu menu = tovik_ui::combo::Menu::with_popup(popup, area, r);
  // A click inside the menu leaves it open, so the content has to close it where that is wanted.
  menu.close_behavior = tovik_ui::combo::CloseBehavior::CloseOnClickOutside;
  const tovik_window::Style& style = area.style();
  const float frame = style.spacing.menu_margin.top + style.spacing.menu_margin.bottom + 2 * style.visuals.window_stroke.width;
  const float width = std::max(r.rect.width(), MENU_CONTENT_WIDTH + frame);
  const Vec2 screen = ctx.input().screen_size.value_or(Vec2{0, 0});
  // The list's height as the pass before drew it: its first pass, the one of the click, measures it
  // out of sight, so from the next one on the popup shows at its place and size.
  std::optional<float> list;
  const tovik_window::Id list_id = tovik_ui::combo::list_id(popup);
  const auto inner = tovik_ui::popup::scroll_content(ctx, list_id);
  // A stored height counts only if popup and list were both drawn in the previous pass. One left
  // from an earlier opening may not match the present content, so it is measured anew.
  if (inner && tovik_ui::popup::shown_in_previous_pass(ctx, popup) && tovik_ui::popup::shown_in_previous_pass(ctx, list_id)) {
    list = inner->y;
  }
  const MenuPlace place = menu_place(r.rect, width, list, frame, Rect{{0, 0}, screen});
  menu.position = place.at;
  menu.max_height = place.list_height;
  menu.show(width, {}, content);
  return r;
}

}  // namespace zelvanor_launcher_ui::widgets
