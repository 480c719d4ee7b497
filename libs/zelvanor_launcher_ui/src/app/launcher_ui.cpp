#include "zelvanor_launcher_ui/launcher_ui.hpp"

#include <algorithm>

#include "tovik_ui/area.hpp"
#include "tovik_window/ui.hpp"
#include "zelvanor_launcher_core/log.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

namespace log = zelvanor_launcher_core::log;
namespace protocol = zelvanor_launcher_core::protocol;
using i18n::lang::Lang;
using settings::Filter;
using tovik_window::Rect;
using tovik_window::Vec2;

// A Chinese or Japanese language needs its system font.
bool needs_cjk(Lang lang) { return lang->script != i18n::lang::Script::Other; }

BackendOptions options_of(const settings::Settings& s) {
  BackendOptions o;
  o.prereleases = s.prereleases;
  o.install_locations = s.install_locations;
  o.preferred_kinds = s.preferred_kinds;
  o.versions.insert(s.versions.begin(), s.versions.end());
  o.launcher_version = s.launcher_version;
  return o;
}

}  // namespace

LauncherUi::LauncherUi(Context& ctx, std::unique_ptr<Backend> backend_in, settings::Settings settings_in)
    : settings(std::move(settings_in)), entries(model::rows()), backend(std::move(backend_in)) {
  capabilities_ = backend->capabilities();
  platform_ = backend->platform();
  const Lang lang = interface_lang();
  if (needs_cjk(lang) && theme::cjk_font(lang.info())) cjk_lang = lang;
  install(ctx);
}

Lang LauncherUi::interface_lang() const {
  Lang lang = Lang::from_code(settings.language).value_or(i18n::system_lang());
  if (needs_cjk(lang) && !theme::cjk_font(lang.info())) lang = Lang::english();
  return lang;
}

void LauncherUi::install(Context& ctx) {
  ctx.install_image_loaders();
  theme::install_fonts(ctx, cjk_lang);
}

void LauncherUi::attach(Context& ctx) {
  install(ctx);
  applied_theme.reset();
}

void LauncherUi::configure() {
  BackendOptions options = options_of(settings);
  if (sent_options_ == options) return;
  sent_options_ = options;
  backend->send(protocol::Command::Configure{std::move(options)});
}

void LauncherUi::check_now() {
  auto_attempts.clear();
  backend->send(protocol::Command::Check{true});
  backend->send(protocol::Command::Detect{});
  last_refresh = backend->now();
}

void LauncherUi::logic(Context&, Host& host) {
  i18n::set_current(interface_lang());
  configure();
  for (protocol::Event& event : backend->poll()) {
    if (const auto* finished = event.get_if<protocol::Event::CheckFinished>()) {
      settings.last_check = finished->checked_at;
    } else if (event.is<protocol::Event::QuitForUpdate>()) {
      host.quit();
    } else {
      model::apply(entries, event);
    }
  }
}

void LauncherUi::raw_input(Context&, tovik_window::RawInput&) {}

void LauncherUi::hidden_to_tray(Host& host) {
  if (settings.tray_hint_shown) return;
  settings.tray_hint_shown = true;
  host.notify(std::string(i18n::t("Zelvanor Launcher is still running")),
              std::string(i18n::t("It's in the tray: open it or quit it from the tray icon, or turn this off in the settings.")));
}

bool LauncherUi::in_filter(const model::AppEntry& entry, Filter filter) const {
  const bool hidden = settings.hidden.contains(entry.app->id);
  if (filter == Filter::Hidden) return hidden;
  if (hidden) return false;
  const auto status = entry.status(capabilities_.can_install, platform_);
  using zelvanor_launcher_core::status::AppStatus;
  switch (filter) {
    case Filter::All: return true;
    case Filter::Installed: return model::counts_as_installed(status);
    case Filter::Updates: return status == AppStatus::UpdateAvailable;
    case Filter::NotInstalled: return !model::counts_as_installed(status);
    case Filter::Hidden: return hidden;
  }
  return true;
}

void LauncherUi::ui(Context& ctx, Host& host) {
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
}

}  // namespace zelvanor_launcher_ui::app
