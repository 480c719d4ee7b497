// One frame of the window: the frame marker, fonts, theme and motion, the title bar over the
// body, then the actions the frame queued and the toasts it brings on screen.
#include <imgui.h>

#include "app_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_window/ui.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using i18n::lang::Lang;
using tovik_window::Rect;

// The desktop's reduced-motion wish is read at most this often (seconds).
constexpr double MOTION_RECHECK_SECONDS = 1.0;

// The toolkit's running count of frames of this context.
std::uint64_t frame_number(Context& ctx) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx.imgui());
  const int count = ImGui::GetFrameCount();
  ImGui::SetCurrentContext(previous);
  return std::uint64_t(count < 0 ? 0 : count);
}

}  // namespace

void LauncherUi::ui(Context& ctx, Host& host) {
  begin_frame(frame_number(ctx));
  const Lang lang = interface_lang();
  i18n::set_current(lang);
  if (applied_theme != settings.theme) {
    theme::apply(ctx, settings.theme);
    applied_theme = settings.theme;
  }
  if (needs_cjk(lang) && cjk_lang != lang && theme::cjk_font(lang.info())) {
    theme::install_fonts(ctx, lang);
    cjk_lang = lang;
  }
  if (ctx.time() >= motion_recheck_at) {
    reduce_motion = host.reduce_motion();
    motion_recheck_at = ctx.time() + MOTION_RECHECK_SECONDS;
  }
  community_url = host.discord_url();
  const theme::Palette& palette = theme::palette(ctx);
  const bool own_title_bar = host.title_bar();
  const float band = own_title_bar ? widgets::resize_band(ctx) : 0.0f;
  ctx.central_panel([&](tovik_window::Ui& root) {
    const Rect window = root.max_rect();
    const Rect bar{window.min, {window.max.x, window.min.y + TITLE_BAR_HEIGHT}};
    // The bar moves the window, except along the edges that resize it and over its buttons.
    if (own_title_bar) ctx.set_drag_area(Rect{{bar.min.x + band, bar.min.y + band}, {bar.max.x - band, bar.max.y}});
    tovik_ui::Area strip(root, bar, tovik_ui::Flow::LeftToRight, "title-bar");
    strip.set_center_vertically(true);
    strip.set_item_spacing(0);
    strip.add_space(20);
    widgets::show(strip, widgets::heading("Zelvanor", 17, palette.text_strong));
    if (own_title_bar) {
      strip.scope(tovik_ui::Flow::RightToLeft, [&](tovik_ui::Area& right) {
        right.set_center_vertically(true);
        widgets::window_buttons(right, TITLE_BAR_HEIGHT);
      });
    }
    const tovik_window::Painter painter = root.painter();
    // The bar's lower edge, one point, as a filled strip (crisp on whole pixels).
    painter.rect_filled(Rect{{window.min.x, bar.max.y - 1}, {window.max.x, bar.max.y}}, palette.line);
    if (own_title_bar && band > 0) {
      // The frameless window's one-point border.
      painter.rect_stroke(window, 1, palette.line_strong);
    }
  });
  ctx.set_resize_band(band);
  flush_actions();
  show_queued_toasts(ctx.time());
  expire_toasts(ctx.time());
  if (!toasts.empty()) ctx.request_repaint_after(std::chrono::milliseconds(250));
}

}  // namespace zelvanor_launcher_ui::app
