// The per-tick logic: runs on every tick of the shell, with or without a window.
#include <chrono>
#include <limits>

#include "app/engine.hpp"
#include "app_internal.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_core/details.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "versions/versions_internal.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

namespace protocol = zelvanor_launcher_core::protocol;
using protocol::Event;
using zelvanor_launcher_core::protocol::LatestRelease;

// Re-detection: after this long, or this long after the window gains focus (seconds).
constexpr std::int64_t REFRESH_SECONDS = 300;
// Measured from the last detection, not from the focus change: focus regained 20 seconds after one
// sends nothing, 40 seconds after one sends Detect.
constexpr std::int64_t FOCUS_REFRESH_SECONDS = 30;
// The automatic check's interval (seconds), whatever the interval setting but Never.
constexpr std::int64_t CHECK_SECONDS = 720;
// The tick runs at least this often, also without input or events.
constexpr auto TICK_AT_LEAST = std::chrono::seconds(60);

// a - b without overflow.
std::int64_t elapsed(std::int64_t a, std::int64_t b) {
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
  // MAX + b can't overflow because the signs differ, while a - b could. With a = MAX and b = -1, a
  // is above MAX - 1, so the result is held at MAX. The next line does the same at the lower end.
  if (b < 0 && a > MAX + b) return MAX;
  if (b > 0 && a < MIN + b) return MIN;
  return a - b;
}

// The part of the settings that the backend gets. A setting left out here neither reaches it nor
// makes configure send anything.
BackendOptions options_of(const settings::Settings& s) {
  BackendOptions o;
  o.prereleases = s.prereleases;
  o.install_locations = s.install_locations;
  o.preferred_kinds = s.preferred_kinds;
  o.versions.insert(s.versions.begin(), s.versions.end());
  o.launcher_version = s.launcher_version;
  return o;
}

// A new offer: none before, or another version (both without one count as equal).
bool new_offer(const std::optional<Release>& known, const Release& incoming) {
  return !known || known->version != incoming.version;
}

// Null without an answer or with one other than Found; otherwise it points into the entry.
const Release* found_release(const model::AppEntry& e) {
  if (!e.latest) return nullptr;
  const auto* f = e.latest->get_if<LatestRelease::Found>();
  return f != nullptr ? &f->release : nullptr;
}

}  // namespace

// Cheap enough to call on each tick: the command goes out only when the options differ from the
// last ones sent.
void Engine::configure() {
  BackendOptions options = options_of(state_.settings);
  if (state_.last_options == options) return;
  state_.last_options = options;
  backend_->send(Command::Configure{std::move(options)});
}

void Engine::request_versions(std::string_view app) { request_versions(app, state_.pending); }

// Asks at most once per app: a list already held or a request under way ends the call. The mark in
// versions_requested is removed when the Versions event arrives, or by attach when it drops the
// pending request.
void Engine::request_versions(std::string_view app, std::vector<UiAction>& into) {
  if (state_.versions.contains(app)) return;
  if (!state_.versions_requested.emplace(app).second) return;
  into.emplace_back(UiAction::Send{Command::FetchVersions{std::string(app)}});
}

// One tick runs in a fixed order: language and options, timed commands, the backend's events, the
// update notice, then quitting. Options go first so that a check sent below follows the current
// settings. Results of commands come back as events through poll.
void Engine::logic(Context& ctx, Host& host) {
  i18n::set_current(interface_lang());
  configure();
  for (const auto& [app, track] : state_.settings.versions) {
    if (track.is<VersionTrack::Pinned>()) request_versions(app);
  }
  const bool first = !state_.started;
  if (first) {
    state_.started = true;
    backend_->send(Command::Check{false});
  }

  const std::int64_t now = backend_->now();
  // Zero means not set yet. The start then counts as a refresh, so the first tick sends no Detect.
  if (state_.last_refresh == 0) state_.last_refresh = now;
  // Focus the window framework doesn't know (no window) counts as focused.
  const bool focused_now = ctx.viewport().focused.value_or(true);
  const std::int64_t since_refresh = elapsed(now, state_.last_refresh);
  bool refresh = false;
  // Only the change from unfocused to focused uses the short wait. While the focus stays the same,
  // or is lost, the long one applies.
  if (focused_now && !state_.focused) {
    state_.focused = true;
    refresh = since_refresh >= FOCUS_REFRESH_SECONDS;
  } else {
    state_.focused = focused_now;
    refresh = since_refresh >= REFRESH_SECONDS;
  }
  if (refresh) {
    state_.last_refresh = now;
    backend_->send(Command::Detect{});
  }

  // The first tick's own check already went out: a second one in the same tick is a duplicate.
  if (!first && state_.settings.check_every != settings::CheckEvery::Never && !state_.checking) {
    const auto& last = state_.settings.last_check;
    // A last check in the future means the clock was set back; without that test no check would go
    // out until the clock caught up. Otherwise, with a last check at 1000, the next is due at
    // 1720.
    if (!last || *last > now || elapsed(now, *last) >= CHECK_SECONDS) backend_->send(Command::Check{false});
  }

  bool changed = false;
  // Events only set the changed flag, so the follow-up below runs once per tick, over the rows as
  // they are after the last event.
  for (Event& event : backend_->poll()) handle(event, changed);
  if (changed) {
    std::vector<std::string> installing;
    // Must run before notify_updates, which leaves the apps in this list out of the notice.
    if (state_.settings.auto_update) installing = auto_update_apps();
    notify_updates(host, installing);
  }

  // Acted on after the loop, so events that came together with QuitForUpdate are still handled.
  if (state_.quit_requested) {
    state_.quit_requested = false;
    host.quit();
  }
  ctx.request_repaint_after(TICK_AT_LEAST);
}

// The first matching branch takes the event. What no branch takes, such as Progress for an app
// other than the launcher, goes to model::apply and so to the rows. The changed flag is set here
// but not cleared, since it gathers over all events of a tick.
void Engine::handle(Event& event, bool& changed) {
  if (auto* e = event.get_if<Event::Versions>()) {
    state_.versions_requested.erase(e->app);
    state_.versions.insert_or_assign(e->app, std::move(e->releases));
  } else if (auto* release = event.get_if<Event::LauncherRelease>()) {
    // Read again first, because the test for opening the dialog depends on can_update_self.
    state_.capabilities = backend_->capabilities();
    // Compared before the next line overwrites the known release. The same version arriving again
    // refreshes the stored release but opens no dialog.
    const bool fresh = new_offer(state_.launcher_release, release->release);
    state_.launcher_release = release->release;
    if (fresh) {
      changed = true;
      // The offer doesn't push aside an open dialog or a running launcher job. With auto_update
      // on, it appears only when the launcher can't update itself.
      if (!state_.dialog && !state_.launcher_job && (!state_.settings.auto_update || !state_.capabilities.can_update_self)) {
        state_.dialog = Dialog::LauncherUpdate{release->release};
      }
    }
  } else if (event.is<Event::QuitForUpdate>()) {
    state_.quit_requested = true;
  } else if (auto* n = event.get_if<Event::Notices>()) {
    state_.notices = std::move(n->announcements);
    state_.alerts = std::move(n->alerts);
  } else if (const auto* progress = event.get_if<Event::Progress>(); progress != nullptr && progress->app == LAUNCHER_ID) {
    state_.launcher_job = progress->phase;
    // The offer has been taken up once its job reports progress, so its dialog closes; other
    // dialogs stay open.
    if (state_.dialog && state_.dialog->is<Dialog::LauncherUpdate>()) state_.dialog.reset();
  } else if (const auto* replace = event.get_if<Event::ConfirmReplace>()) {
    state_.dialog = Dialog::Replace{replace->app, replace->path};
  } else if (const auto* done = event.get_if<Event::Finished>()) {
    finished(done->app, done->outcome);
    changed = true;
  } else if (auto* unsaved = event.get_if<Event::ChoicesNotSaved>()) {
    queue_toast(std::move(unsaved->text), true);
  } else if (auto* shot = event.get_if<Event::Screenshot>()) {
    // Starts as the failure for an oversized picture, and is replaced by the backend's own error
    // or, within the budget, by the shared picture data. A failure is stored under the same key as
    // a picture would be.
    Picture picture = base::fail(std::string("the picture's dimensions are too large"));
    if (!shot->picture) {
      picture = base::fail(shot->picture.error().text());
    } else if (zelvanor_launcher_core::details::screenshot_within_budget(*shot->picture)) {
      picture = std::make_shared<const std::vector<std::uint8_t>>(std::move(*shot->picture));
    }
    state_.screenshots.insert_or_assign(std::pair{shot->app, shot->name}, std::move(picture));
    changed = true;
  } else if (event.is<Event::CheckStarted>()) {
    state_.checking = true;
    state_.check_tally = {};
  } else if (const auto* check = event.get_if<Event::CheckFinished>()) {
    state_.checking = false;
    // One answered app is enough to clear the failure: two Failed and one Found leave check_failed
    // empty. If all of them failed, it holds the text of the first failure.
    state_.check_failed = state_.check_tally.answered ? std::nullopt : state_.check_tally.failure;
    state_.settings.last_check = check->checked_at;
    state_.github_hold_until = check->github_held_until;
    changed = true;
    // The backend drops a forced check while one runs: the one asked for then goes out now.
    if (state_.recheck_forced) {
      state_.recheck_forced = false;
      backend_->send(Command::Check{true});
    }
  } else {
    // Tallied before `apply`, which drops a failure for a row with a known release.
    if (const auto* l = event.get_if<Event::Latest>()) {
      if (const auto* failed = l->latest.get_if<LatestRelease::Failed>()) {
        if (!state_.check_tally.failure) state_.check_tally.failure = failed->text;
      } else {
        state_.check_tally.answered = true;
      }
    }
    model::apply(state_.entries, event);
    changed = changed || event.is<Event::Latest>() || event.is<Event::Installed>();
  }
}

// Ends the job, then sorts the outcome: success clears the app's leftovers, a pause or cancel
// keeps its folder on trial, and another failure puts the folder back and shows the error.
void Engine::finished(const std::string& app, const Result<std::string>& outcome) {
  std::optional<JobPhase> prev;
  model::AppEntry* row = nullptr;
  if (app == LAUNCHER_ID) {
    // The launcher has no row for model::apply to update, so its job is ended here. The old phase
    // is kept in prev.
    prev = std::exchange(state_.launcher_job, std::nullopt);
  } else {
    const model::Applied applied = model::apply(state_.entries, Event::Finished{app, outcome});
    prev = applied.ended_job;
    row = applied.row;
  }
  if (outcome) {
    // The install worked, so its folder is no longer on trial; a later failure must not put the
    // earlier one back.
    if (const auto trial = state_.folder_trials.find(app); trial != state_.folder_trials.end()) {
      state_.folder_trials.erase(trial);
    }
    if (const auto refused = state_.refused_back.find(app); refused != state_.refused_back.end()) {
      state_.refused_back.erase(refused);
    }
    queue_toast(*outcome, false);
    return;
  }
  // A pause or a cancel refused no folder: a typed one stays on trial for the next try.
  switch (outcome.error().kind()) {
    case base::ErrorKind::Paused: return;  // the row shows the paused download
    case base::ErrorKind::Cancelled: {
      std::string_view toast = "Download cancelled";
      if (app == LAUNCHER_ID) {
        toast = "Update cancelled";
      } else if (prev && (prev->is<JobPhase::Removing>() || prev->is<JobPhase::Waiting>())) {
        toast = "Uninstall cancelled";
      }
      queue_toast(std::string(i18n::t(toast)), false);
      return;
    }
    case base::ErrorKind::InstallCancelled: {
      const bool kept = row != nullptr && row->download_kept;
      queue_toast(std::string(kept ? i18n::t("Install cancelled. The download is kept for the next try.")
                                   : i18n::t("Install cancelled")),
                  false);
      return;
    }
    case base::ErrorKind::Other: break;
  }
  if (state_.dialog) {
    // The question about replacing is still open for this app, so there is no error toast and the
    // folder stays on trial.
    if (const auto* replace = state_.dialog->get_if<Dialog::Replace>(); replace != nullptr && replace->app == app) return;
  }
  put_back_folder(app);
  // The backend would not take the copy back to the pinned release: that install is not offered again.
  if (row != nullptr && outcome.error().text() == versions::going_back_refusal(*row->app, i18n::lang::Lang::english())) {
    if (const auto pinned = state_.settings.versions.find(app); pinned != state_.settings.versions.end()) {
      if (const auto* tag = pinned->second.get_if<VersionTrack::Pinned>()) state_.refused_back.insert_or_assign(app, tag->tag);
    }
  }
  queue_toast(outcome.error().text(), true);
}

// Undoes a folder choice whose install failed. The trial is removed even when nothing is put back,
// so each one is judged once.
void Engine::put_back_folder(std::string_view app) {
  const auto trial = state_.folder_trials.find(app);
  if (trial == state_.folder_trials.end()) return;
  const UiState::FolderTrial was = std::move(trial->second);
  state_.folder_trials.erase(trial);
  auto& per_app = state_.settings.install_locations.per_app;
  const auto it = per_app.find(app);
  // Changed since the install began: that change is someone's newer choice.
  if (it == per_app.end() || it->second != was.tried) return;
  // With /a before and /b tried, /b goes back to /a. With no folder before, the app's own entry is
  // removed, so it has no separate location again.
  if (was.before) {
    it->second = *was.before;
  } else {
    per_app.erase(it);
  }
  // Sends the restored folder at once instead of on the next tick, so a retry before then doesn't
  // use the refused one.
  configure();
}

// Announces each version of an app once, by comparing its label with the one in settings.notified:
// 1.2 noted and 1.3 found is news, 1.3 found again is not. Hidden apps and releases without a
// label are passed over.
void Engine::notify_updates(Host& host, const std::vector<std::string>& installing) {
  struct Announced {
    // Points into state_.entries, which must not change while this function runs.
    const model::AppEntry* entry;
    std::string version;
  };
  std::vector<Announced> fresh;
  for (const model::AppEntry& e : state_.entries) {
    if (!state_.in_filter(e, settings::Filter::Updates)) continue;
    const Release* release = found_release(e);
    if (release == nullptr) continue;
    std::string v = release->version_label();
    if (v.empty()) continue;
    const auto it = state_.settings.notified.find(e.app->id);
    if (it != state_.settings.notified.end() && it->second == v) continue;
    fresh.push_back({&e, std::move(v)});
  }
  if (fresh.empty()) return;

  // An update that this tick started installing is not announced as waiting for the user.
  std::vector<const Announced*> shown;
  for (const Announced& a : fresh) {
    if (std::find(installing.begin(), installing.end(), a.entry->app->id) == installing.end()) shown.push_back(&a);
  }
  if (state_.settings.notify && !shown.empty()) {
    if (shown.size() == 1) {
      const Announced& a = *shown.front();
      host.notify(i18n::fmt(i18n::t("{name} {v} is available"), {{"name", a.entry->app->name}, {"v", a.version}}),
                  std::string(i18n::t("Open Zelvanor Launcher to update.")));
    } else {
      std::string body;
      for (const Announced* a : shown) {
        if (!body.empty()) body += ", ";
        body += a->entry->app->name;
        body += ' ';
        body += a->version;
      }
      host.notify(i18n::fmt(i18n::t("{count} updates are available"), {{"count", std::to_string(shown.size())}}), body);
    }
  }
  // Comes last because shown points into fresh and the text above still reads the versions moved
  // out here. Apps being installed are noted too, and so are all of them with notices turned off,
  // so turning notices on later brings no old news.
  for (Announced& a : fresh) state_.settings.notified.insert_or_assign(std::string(a.entry->app->id), std::move(a.version));
}

}  // namespace zelvanor_launcher_ui::app
