// Creation, re-attachment and the small queries of the interface state.
#include <algorithm>

#include "app_internal.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using i18n::lang::Lang;
using settings::Filter;

settings::Settings with_filter_reset(settings::Settings s) {
  // A list narrowed by status starts wide again; the hidden list stays as it was left.
  if (s.filter != Filter::Hidden) s.filter = Filter::All;
  return s;
}

}  // namespace

Lang chosen_lang(const settings::Settings& s) {
  // The system language is worked out only when the settings name none.
  if (auto chosen = Lang::from_code(s.language)) return *chosen;
  return i18n::system_lang();
}

bool needs_cjk(Lang lang) { return lang->script != i18n::lang::Script::Other; }

std::string_view Dialog::word() const {
  struct Word {
    std::string_view operator()(const Notes&) const { return "notes"; }
    std::string_view operator()(const Uninstall&) const { return "uninstall"; }
    std::string_view operator()(const Install&) const { return "install"; }
    std::string_view operator()(const Replace&) const { return "replace"; }
    std::string_view operator()(const Settings&) const { return "settings"; }
    std::string_view operator()(const LauncherUpdate&) const { return "launcher-update"; }
    std::string_view operator()(const Versions&) const { return "versions"; }
  };
  return std::visit(Word{}, value);
}

std::string_view Dialog::key() const {
  if (const auto* update = get_if<LauncherUpdate>()) return update->release.tag;
  return app();
}

std::string_view Dialog::app() const {
  struct App {
    std::string_view operator()(const Notes& d) const { return d.app; }
    std::string_view operator()(const Uninstall& d) const { return d.app; }
    std::string_view operator()(const Install& d) const { return d.app; }
    std::string_view operator()(const Replace& d) const { return d.app; }
    std::string_view operator()(const Settings&) const { return {}; }
    std::string_view operator()(const LauncherUpdate&) const { return {}; }
    std::string_view operator()(const Versions& d) const { return d.app; }
  };
  return std::visit(App{}, value);
}

LauncherUi::LauncherUi(Context& ctx, std::unique_ptr<Backend> backend_in, settings::Settings settings_in)
    : settings(with_filter_reset(std::move(settings_in))),
      backend(std::move(backend_in)),
      community_url(zelvanor_launcher_core::addresses::DISCUSSIONS_URL),
      entries(model::rows()) {
  const Lang lang = chosen_lang(settings);
  if (needs_cjk(lang) && theme::cjk_font(lang.info())) cjk_lang = lang;
  install(ctx);
  capabilities = backend->capabilities();
  platform = backend->platform();
}

Lang LauncherUi::interface_lang() const {
  Lang lang = chosen_lang(settings);
  if (needs_cjk(lang) && !theme::cjk_font(lang.info())) lang = Lang::english();
  return lang;
}

void LauncherUi::install(Context& ctx) {
  theme::install_fonts(ctx, cjk_lang);
  ctx.install_image_loaders();
}

void LauncherUi::attach(Context& ctx) {
  install(ctx);
  fonts_ready = false;
  motion_applied.reset();
  applied_theme.reset();
  motion_recheck_at = 0;
  toasts.clear();
  // A release list whose request is dropped here is asked for again by the next tick.
  for (const UiAction& action : pending) {
    const auto* send = action.get_if<UiAction::Send>();
    if (send == nullptr) continue;
    if (const auto* fetch = send->command.get_if<Command::FetchVersions>()) {
      if (auto it = versions_requested.find(fetch->app); it != versions_requested.end()) versions_requested.erase(it);
    }
  }
  pending.clear();
  dispatched.clear();
  last_frame.reset();
}

void LauncherUi::hidden_to_tray(Host& host) {
  if (settings.tray_hint_shown) return;
  settings.tray_hint_shown = true;
  host.notify(std::string(i18n::t("Zelvanor Launcher is still running")),
              std::string(i18n::t("It's in the tray: open it or quit it from the tray icon, or turn this off in the settings.")));
}

bool LauncherUi::busy() const {
  return std::any_of(entries.begin(), entries.end(), [](const model::AppEntry& e) { return e.job.has_value(); });
}

std::size_t LauncherUi::update_count() const {
  return std::size_t(std::count_if(entries.begin(), entries.end(),
                                   [&](const model::AppEntry& e) { return in_filter(e, Filter::Updates); }));
}

}  // namespace zelvanor_launcher_ui::app
