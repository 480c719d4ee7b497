// One frame of the window, in a fixed order: fonts and language, zoom, theme,
// reduced motion; then the title bar, the footer and the page (announcements, toolbar, list),
// the dialog host, the actions the frame queued, the toasts, and the frameless window's edges.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/engine.hpp"
#include "app_internal.hpp"
#include "dialogs/dialogs.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_window/painter.hpp"
#include "tovik_window/ui.hpp"
#include "views/regions.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using i18n::lang::Lang;
using tovik_ui::Area;
using tovik_ui::Flow;
using tovik_window::Key;
using tovik_window::Modifiers;
using tovik_window::Rect;
using tovik_window::Vec2;

// The desktop's reduced-motion wish is read at most this often (seconds).
constexpr double MOTION_RECHECK_SECONDS = 1.0;
// Frames keep coming this often while a job or a check runs.
constexpr auto BUSY_REPAINT = std::chrono::milliseconds(50);
constexpr float FOOTER_MARGIN = 20;
constexpr float PAGE_MARGIN_X = 20;
constexpr float PAGE_MARGIN_TOP = 18;
constexpr float BANNER_GAP = 14;  // below the launcher-update banner
constexpr float NOTES_ZOOM_STEP = 0.1f;
constexpr float TOOLKIT_ZOOM_KEY_STEP = 1.1f;
// The band along the edges of a frameless window that resizes it, and how far a corner reaches
// along each edge.
constexpr float BAND = 5;
constexpr float CORNER = 15;

// The pointer's position in this pass, when it is over the window.
std::optional<Vec2> pointer(Context& ctx) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx.imgui());
  ImVec2 p = ImGui::GetIO().MousePos;
  const bool valid = ImGui::IsMousePosValid(&p);
  ImGui::SetCurrentContext(previous);
  if (!valid) return std::nullopt;
  return Vec2{p.x, p.y};
}

bool shortcut(Context& ctx, Key key, bool consume) {
  Modifiers shifted = Modifiers::COMMAND;
  shifted.shift = true;  // "+" is shifted on many layouts
  if (consume) return ctx.consume_key(Modifiers::COMMAND, key) || ctx.consume_key(shifted, key);
  return ctx.key_pressed(Modifiers::COMMAND, key) || ctx.key_pressed(shifted, key);
}

}  // namespace

std::optional<tovik_window::CursorIcon> resize_cursor(Rect window, Vec2 at) {
  const auto direction = tovik_window::resize_direction(window, at, {BAND, CORNER});
  if (!direction) return std::nullopt;
  return tovik_window::resize_cursor(*direction);
}

namespace {

// Zoom: the notes text while the notes dialog is open, the whole window otherwise.
void apply_zoom(UiState& state, Context& ctx) {
  float z = ctx.zoom_delta();
  if (!std::isfinite(z) || z <= 0) z = 1;
  if (state.dialog && state.dialog->is<Dialog::Notes>()) {
    const bool reset = shortcut(ctx, Key::Num0, true);
    const bool with_plus = shortcut(ctx, Key::Plus, true);
    const bool with_equals = shortcut(ctx, Key::Equals, true);
    const bool plus = with_plus || with_equals;  // both are taken, so neither key stays pressed
    const bool minus = shortcut(ctx, Key::Minus, true);
    const float step = plus == minus ? 0.0f : plus ? NOTES_ZOOM_STEP : -NOTES_ZOOM_STEP;
    state.zoom = reset ? 1.0f : std::clamp(z * (state.zoom + step), 0.5f, 3.0f);
    return;
  }
  // The toolkit has no zoom keys of its own: Ctrl with Plus, Minus or 0 zooms the window.
  if (shortcut(ctx, Key::Num0, false)) {
    z = 1 / ctx.zoom_factor();
  } else {
    const bool plus = shortcut(ctx, Key::Plus, false) || shortcut(ctx, Key::Equals, false);
    const bool minus = shortcut(ctx, Key::Minus, false);
    if (plus != minus) z *= plus ? TOOLKIT_ZOOM_KEY_STEP : 1 / TOOLKIT_ZOOM_KEY_STEP;
  }
  if (z != 1) {
    const float wanted = std::clamp(ctx.zoom_factor() * z, 0.2f, 5.0f);
    if (wanted != ctx.zoom_factor()) ctx.set_zoom_factor(wanted);
  }
}

// The theme the settings name and the motion the system asks for, into the toolkit's styles.
void apply_style(UiState& state, Context& ctx, Host& host) {
  if (state.applied_theme != state.settings.theme) {
    theme::apply(ctx, state.settings.theme);
    state.applied_theme = state.settings.theme;
    // This pass began with the old style; without another frame a window left alone would show
    // it until some unrelated event (a minute, at startup in the light theme).
    ctx.request_repaint();
    // The styles were replaced: the motion settings go into the new ones.
    state.motion_applied.reset();
  }
  if (ctx.time() >= state.motion_recheck_at) {
    state.reduce_motion = host.reduce_motion();
    state.motion_recheck_at = ctx.time() + MOTION_RECHECK_SECONDS;
  }
  if (state.motion_applied != state.reduce_motion) {
    const tovik_window::Style defaults;
    for (const tovik_window::Theme t : {tovik_window::Theme::Dark, tovik_window::Theme::Light}) {
      tovik_window::Style style = ctx.style_of(t);
      style.animation_time = state.reduce_motion ? 0.0f : defaults.animation_time;
      style.scroll_animation = !state.reduce_motion && defaults.scroll_animation;
      ctx.set_style_of(t, std::move(style));
    }
    state.motion_applied = state.reduce_motion;
  }
}

// The window's regions: the title bar, the footer and the page (banner, announcements, toolbar and
// the list). They read the state and queue into `out`.
void draw_page(const UiState& s, Actions& out, Context& ctx, Host& host, const theme::Palette& palette,
               std::int64_t now) {
  ctx.central_panel([&](tovik_window::Ui& root) {
    const Rect window = root.max_rect();
    const tovik_window::Painter painter = root.painter();
    const Rect top{window.min, {window.max.x, window.min.y + views::TITLE_BAR_HEIGHT}};
    const Rect bottom{{window.min.x, std::max(top.max.y, window.max.y - views::FOOTER_HEIGHT)}, window.max};
    // No fill of the whole window: the frame's clear colour is the palette's background already,
    // and a software renderer would pay for every pixel twice.
    // The strips' separators from the page.
    painter.rect_filled(Rect{{top.min.x, top.max.y - 1}, top.max}, palette.line);
    painter.rect_filled(Rect{bottom.min, {bottom.max.x, bottom.min.y + 1}}, palette.line);

    Area bar(root, top, Flow::TopDown, "title-bar");
    views::title_bar(out, bar, host, palette);

    // The footer is drawn before the page but read after it: Tab reaches its links last.
    const std::size_t footer_stops = ctx.tab_stop_count();
    {
      Area foot(root, Rect{{bottom.min.x + FOOTER_MARGIN, bottom.min.y}, {bottom.max.x - FOOTER_MARGIN, bottom.max.y}},
                Flow::RightToLeft, "footer");
      views::footer(s, foot, palette, now);
    }
    const std::size_t page_stops = ctx.tab_stop_count();

    const Rect page_rect{{window.min.x + PAGE_MARGIN_X, top.max.y + PAGE_MARGIN_TOP},
                         {window.max.x - PAGE_MARGIN_X, bottom.min.y}};
    if (page_rect.width() <= 0 || page_rect.height() <= 0) return;
    Area page(root, page_rect, Flow::TopDown, "page");
    page.set_item_spacing(0);
    if (views::launcher_update_banner(s, out, page)) page.add_space(BANNER_GAP);
    views::announcements(s, out, page, palette);
    const std::size_t updates = s.update_count();
    bool compact = false;
    page.row(34, Flow::LeftToRight, [&](Area& row) { views::toolbar_row(s, out, row, compact, palette, updates); });
    if (compact) {
      page.add_space(6);
      page.row(34, Flow::LeftToRight, [&](Area& row) { views::toolbar_compact_row(s, out, row, palette, updates); });
    }
    page.add_space(18);
    const std::vector<std::string> ids = s.visible_ids();
    tovik_ui::popup::Scroll scroll;
    scroll.fill = true;
    scroll.sideways = s.settings.view == settings::ViewMode::Table;
    tovik_ui::popup::scroll_area(page, tovik_window::Id::of("app-list"), scroll,
                                 [&](Area& list) { views::list_content(s, out, list, ids, palette, now); });
    ctx.move_tab_stops_to_end(footer_stops, page_stops);
  });
}

// The program's own window frame: a one-point border and the resize band, unless the window is
// maximized, full screen or framed by the system.
void draw_border(Context& ctx, const theme::Palette& palette, bool own_chrome) {
  const auto& viewport = ctx.viewport();
  const bool framed = own_chrome && !viewport.maximized.value_or(false) && !viewport.fullscreen.value_or(false);
  ctx.set_resize_band(framed ? BAND : 0, CORNER);
  if (!framed) return;
  const Rect screen = ctx.screen_rect();
  tovik_window::Painter::foreground(ctx).rect_stroke(screen, 1, palette.line);
  if (const auto at = pointer(ctx)) {
    if (const auto cursor = resize_cursor(screen, *at)) ctx.set_cursor(*cursor);
  }
}

}  // namespace

void Engine::ui(Context& ctx, Host& host) {
  // Fonts for the language: a Chinese or Japanese face once per language that has one.
  Lang lang = chosen_lang(state_.settings);
  if (needs_cjk(lang) && state_.cjk_lang != lang && theme::cjk_font(lang.info())) {
    theme::install_fonts(ctx, lang, state_.text_scripts);
    state_.cjk_lang = lang;
    state_.fonts_ready = false;
  }
  // Text asking for Chinese, Japanese or Korean characters no face draws (a folder typed in an
  // English interface, say) gets a system face for them, whatever the interface language: the
  // first Chinese or Japanese one as the CJK language's, any further one after it.
  std::vector<i18n::lang::Script> installed = state_.text_scripts;
  if (state_.cjk_lang) installed.push_back((*state_.cjk_lang)->script);
  const auto has_face = [](i18n::lang::Script script) { return theme::script_font(script) != nullptr; };
  if (const auto script = next_text_face(ctx.take_missing_cjk(), installed, has_face)) {
    if (!state_.cjk_lang && *script != i18n::lang::Script::Korean) {
      state_.cjk_lang = *Lang::from_code(*script == i18n::lang::Script::Chinese ? "zh-CN" : "ja");
    } else {
      state_.text_scripts.push_back(*script);
    }
    theme::install_fonts(ctx, state_.cjk_lang, state_.text_scripts);
    state_.fonts_ready = false;
  }
  // A pass that installed fonts draws nothing: sizes measured now would be those of the old
  // fonts, which the next pass replaces before it starts.
  if (!state_.fonts_ready) {
    state_.fonts_ready = true;
    ctx.request_repaint();
    flush_actions();
    return;
  }
  if (needs_cjk(lang) && state_.cjk_lang != lang) lang = Lang::english();
  i18n::set_current(lang);
  apply_zoom(state_, ctx);
  apply_style(state_, ctx, host);
  state_.community_url = host.discord_url();
  const theme::Palette& palette = theme::palette(ctx);
  if (state_.checking || std::any_of(state_.entries.begin(), state_.entries.end(), [](const model::AppEntry& e) { return e.job.has_value(); })) {
    ctx.request_repaint_after(BUSY_REPAINT);
  }

  // The regions read the state and queue into `pending`, which runs once they are all drawn.
  const bool own_chrome = host.title_bar();
  draw_page(state_, state_.pending, ctx, host, palette, backend_->now());
  dialogs(ctx, host);
  // A link refused by the safe-link rule opened nothing: say so.
  for (const std::string& url : widgets::take_refused_links(ctx)) {
    // The English text: the toast translates it as a message template when it is drawn.
    state_.pending.push_back(UiAction::Toast{i18n::fmt("Refused to open an unsafe link: {url}", {{"url", url}}), true});
  }
  if (flush_actions()) ctx.request_repaint();
  show_queued_toasts(ctx.time());
  draw_toasts(ctx);
  draw_border(ctx, palette, own_chrome);
}

void Engine::dialogs(Context& ctx, Host& host) {
  // The body works on a copy, stored back before the queue runs (which may close or replace it).
  std::optional<Dialog> draft = state_.dialog;
  zelvanor_launcher_ui::dialogs::draw(state_, state_.pending, ctx, host, draft);
  state_.dialog = std::move(draft);
}

}  // namespace zelvanor_launcher_ui::app
