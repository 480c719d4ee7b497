// Creation, re-attachment and the small queries of the interface state.
#include <algorithm>
#include <array>

#include "app/engine.hpp"
#include "app_internal.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using i18n::lang::Lang;
using settings::Filter;

// Sets up the engine's state, fits it to a new context and answers small questions about it. The
// constructor works in a needed order: settings first, since the language is read from them, then
// the CJK language, then the fonts that depend on it. attach repeats only the font and image
// loader part and clears leftovers of the old context. Settings handed to the engine pass through
// with_filter_reset, so they start without a status filter.
settings::Settings with_filter_reset(settings::Settings s) {
  // A list narrowed by status starts wide again; the hidden list stays as it was left.
  if (s.filter != Filter::Hidden) s.filter = Filter::All;
  return without_empty_hidden_view(std::move(s));
}

}  // namespace

// The Hidden view with nothing hidden would be an empty list, so it turns into All. One hidden app
// is enough to keep it.
settings::Settings without_empty_hidden_view(settings::Settings s) {
  if (s.filter == Filter::Hidden && s.hidden.empty()) s.filter = Filter::All;
  return s;
}

Lang chosen_lang(const settings::Settings& s) {
  // The system language is worked out only when the settings name none.
  if (auto chosen = Lang::from_code(s.language)) return *chosen;
  return i18n::system_lang();
}

bool needs_cjk(Lang lang) { return lang->script != i18n::lang::Script::Other; }

// Picks one more face per call, or none when the wanted ones are installed or have no face. Kana
// occurs only in Japanese, so it puts Japanese before Chinese; Han alone puts Chinese first. With
// kana missing and Japanese already installed, the answer is Chinese if it has a face.
std::optional<i18n::lang::Script> next_text_face(tovik_window::Context::MissingCjk missing,
                                                 std::span<const i18n::lang::Script> installed,
                                                 const std::function<bool(i18n::lang::Script)>& has_face) {
  using i18n::lang::Script;
  std::vector<Script> wanted;
  if (missing.hangul) wanted.push_back(Script::Korean);
  if (missing.kana || missing.han) {
    wanted.push_back(missing.kana ? Script::Japanese : Script::Chinese);
    wanted.push_back(missing.kana ? Script::Chinese : Script::Japanese);
  }
  for (const Script script : wanted) {
    if (std::find(installed.begin(), installed.end(), script) == installed.end() && has_face(script)) return script;
  }
  return std::nullopt;
}

Engine::Engine(Context& ctx, std::unique_ptr<Backend> backend, settings::Settings settings)
    : backend_(std::move(backend)) {
  state_.settings = with_filter_reset(std::move(settings));
  state_.community_url = zelvanor_launcher_core::addresses::DISCUSSIONS_URL;
  state_.entries = model::rows();
  const Lang lang = chosen_lang(state_.settings);
  // Has to come before install, which passes cjk_lang on to the fonts. It stays unset when no font
  // for the language is found.
  if (needs_cjk(lang) && theme::cjk_font(lang.info())) state_.cjk_lang = lang;
  install(ctx);
  state_.fonts_ready = true;  // baked at the start of the context's next pass
  state_.capabilities = backend_->capabilities();
  state_.platform = backend_->platform();
}

// Falls back to English when the chosen language needs a CJK font that isn't there. The stored
// choice stays as it is.
Lang Engine::interface_lang() const {
  Lang lang = chosen_lang(state_.settings);
  if (needs_cjk(lang) && !theme::cjk_font(lang.info())) lang = Lang::english();
  return lang;
}

void Engine::install(Context& ctx) {
  theme::install_fonts(ctx, state_.cjk_lang, state_.text_scripts);
  ctx.install_image_loaders();
}

// Only swaps the settings. The next tick passes them on, since logic sets the language and calls
// configure each time.
void Engine::use_stored_settings(settings::Settings settings) {
  state_.settings = with_filter_reset(std::move(settings));
}

void Engine::show_dialog(Dialog dialog) { state_.dialog = std::move(dialog); }

void Engine::attach(Context& ctx) {
  install(ctx);
  // The new context bakes the fonts installed here before its first pass, which can then draw.
  state_.fonts_ready = true;
  state_.motion_applied.reset();
  state_.applied_theme.reset();
  state_.motion_recheck_at = 0;
  state_.toasts.clear();
  // A release list whose request is dropped here is asked for again by the next tick.
  for (const UiAction& action : state_.pending) {
    const auto* send = action.get_if<UiAction::Send>();
    if (send == nullptr) continue;
    if (const auto* fetch = send->command.get_if<Command::FetchVersions>()) {
      if (auto it = state_.versions_requested.find(fetch->app); it != state_.versions_requested.end()) {
        state_.versions_requested.erase(it);
      }
    }
  }
  // The marks had to be released first: request_versions skips an app that is still in
  // versions_requested, so a dropped request would otherwise block its own repeat.
  state_.pending.clear();
}

void Engine::hidden_to_tray(Host& host) {
  if (state_.settings.tray_hint_shown) return;
  // Set in the settings before the notice goes out, so later hides return at the check above.
  state_.settings.tray_hint_shown = true;
  host.notify(std::string(i18n::t("Zelvanor Launcher is still running")),
              std::string(i18n::t("It's in the tray: open it or quit it from the tray icon, or turn this off in the settings.")));
}

// Looks at the rows only; the launcher's own job is kept apart in launcher_job and does not count
// here.
bool UiState::busy() const {
  return std::any_of(entries.begin(), entries.end(), [](const model::AppEntry& e) { return e.job.has_value(); });
}

std::size_t UiState::update_count() const {
  return std::size_t(std::count_if(entries.begin(), entries.end(),
                                   [&](const model::AppEntry& e) { return in_filter(e, Filter::Updates); }));
}

// Null for an unknown id. The pointer leads into entries, so don't keep it across a change to that
// list.
const model::AppEntry* UiState::entry(std::string_view app) const {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const model::AppEntry& e) { return e.app->id == app; });
  return it == entries.end() ? nullptr : &*it;
}

// Pauses only jobs that are fetching or trying to reconnect; a job in another phase, such as
// Removing, is left to run. The launcher's own download has no row, so it is checked separately
// and named by LAUNCHER_ID.
void Engine::pause_downloads() {
  const auto downloading = [](const std::optional<JobPhase>& job) {
    return job && (job->is<JobPhase::Downloading>() || job->is<JobPhase::Reconnecting>());
  };
  for (const auto& entry : state_.entries) {
    if (downloading(entry.job)) backend_->send(Command::Pause{std::string(entry.app->id)});
  }
  if (downloading(state_.launcher_job)) backend_->send(Command::Pause{std::string(LAUNCHER_ID)});
}

}  // namespace zelvanor_launcher_ui::app
