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
constexpr float MIN_ROOM = 160;
constexpr int SETTLING_PASSES = 3;

}  // namespace

tovik_window::Id more_menu_popup(tovik_window::Id button) { return tovik_ui::combo::popup_id(button); }

Response more_menu(Area& area, std::string_view access_label, const std::function<void(Area&)>& content) {
  Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const Galley dots = ctx.layout(LayoutJob::single("\u2026", {15, std::string(tovik_window::PROPORTIONAL)}, p.text_muted));
  const Response r = area.allocate({std::max(MIN_SIDE, dots.size.x + 16), MIN_SIDE}, Sense::Focusable);
  const tovik_window::Id popup = more_menu_popup(r.id);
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
  menu.close_behavior = tovik_ui::combo::CloseBehavior::CloseOnClickOutside;
  // A menu lists a handful of items and scrolls only in a window too low for them: the list may
  // take the room below the button, or above it when that is larger and the room below is short.
  const tovik_window::Style& style = area.style();
  const float inset = style.spacing.menu_margin.top + style.visuals.window_stroke.width;
  const float screen = ctx.input().screen_size.value_or(Vec2{0, 0}).y;
  const float below = screen - r.rect.max.y - 2 * inset;
  const float above = r.rect.min.y - 2 * inset;
  menu.max_height = std::max(0.0f, below >= MIN_ROOM ? below : std::max(below, above));
  // Anchored at the button's left edge, moved left as far as the window's right edge needs: the
  // button often sits at the right end of a row.
  const float width = std::max(r.rect.width(), MENU_CONTENT_WIDTH + 2 * inset);
  const float screen_width = ctx.input().screen_size.value_or(Vec2{0, 0}).x;
  const float left = std::max(0.0f, std::min(r.rect.min.x, screen_width - width));
  menu.button_rect = Rect{{left, r.rect.min.y}, {left + r.rect.width(), r.rect.max.y}};
  // The popup takes its height from its list's last showing, and the list from its content's: a
  // new showing settles in its third pass, so it asks for the passes up to there.
  const tovik_window::Id passes_key = popup.with("zelvanor_launcher_ui::more_menu::passes");
  if (menu.show(width, {}, content)) {
    const int passes = ctx.temp_get<int>(passes_key).value_or(0) + 1;
    ctx.temp_insert(passes_key, passes);
    if (passes < SETTLING_PASSES) ctx.request_repaint();
  } else {
    ctx.temp_remove(passes_key);
  }
  return r;
}

}  // namespace zelvanor_launcher_ui::widgets
