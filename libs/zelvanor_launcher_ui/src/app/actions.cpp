// The action queue that a frame runs once at its end, the toast queues, and the entry points
// views use to start apps and installs.
#include <algorithm>
#include <iterator>
#include <limits>
#include <variant>

#include "app/engine.hpp"
#include "app_internal.hpp"
#include "views/regions.hpp"
#include "zelvanor_launcher_ui/versions.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

namespace platform = zelvanor_launcher_core::platform;

}  // namespace

// Swaps the queue out before running it, so state_.pending is empty meanwhile: an action pushed
// there during the run waits for the next flush, while one put into follow still runs in this one.
// A queue of Toast and Launch returns false; adding a Search makes it true.
bool Engine::flush_actions() {
  // What an action sets off joins the end of this run (a restored track's check, say).
  std::vector<UiAction> taken = std::exchange(state_.pending, {});
  bool changed = false;
  // Counts by index because the insert at the end of each round can reallocate taken, which would
  // invalidate iterators. The size is read again each round, so appended actions are reached too.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const UiAction action = taken[i];
    std::vector<UiAction> follow;
    run(action, follow);
    // What the state shows changed: the next frame draws it without waiting for input.
    changed = changed || !(action.is<UiAction::Send>() || action.is<UiAction::Launch>() || action.is<UiAction::Toast>() ||
                           action.is<UiAction::CheckNow>() || action.is<UiAction::Configure>() ||
                           action.is<UiAction::AutoUpdate>());
    taken.insert(taken.end(), std::make_move_iterator(follow.begin()), std::make_move_iterator(follow.end()));
  }
  return changed;
}

void Engine::run(const UiAction& action, Actions& follow) {
  struct Run {
    Engine& ui;
    UiState& s;
    Actions& follow;
    void operator()(const UiAction::Send& a) const { ui.backend_->send(a.command); }
    void operator()(const UiAction::Launch& a) const {
      // An app launched for the first time starts at 0 and becomes 1. The count stops at the
      // type's maximum instead of wrapping to 0.
      auto [it, _] = s.settings.launches.try_emplace(a.app, 0);
      if (it->second < std::numeric_limits<std::uint32_t>::max()) ++it->second;
      ui.backend_->send(Command::Launch{a.app});
    }
    void operator()(const UiAction::CheckNow&) const { ui.check_now(); }
    void operator()(const UiAction::Toast& a) const { ui.queue_toast(a.text, a.error); }
    void operator()(const UiAction::Configure&) const { ui.configure(); }
    void operator()(const UiAction::Settings& a) const { s.settings = without_empty_hidden_view(a.settings); }
    void operator()(const UiAction::Change& a) const { s.settings = changed(std::move(s.settings), a.change); }
    // Stores the folder at once and remembers in folder_trials what it replaced, so that a failed
    // install can bring the earlier one back.
    void operator()(const UiAction::InstallFolder& a) const {
      auto& per_app = s.settings.install_locations.per_app;
      const auto current = per_app.find(a.app);
      if (a.folder.empty()) {
        // The default folder: nothing typed to take back.
        if (current != per_app.end()) per_app.erase(current);
        if (const auto trial = s.folder_trials.find(a.app); trial != s.folder_trials.end()) s.folder_trials.erase(trial);
        return;
      }
      // Read before the new folder overwrites it; an empty optional records that the app had no
      // folder of its own.
      std::optional<std::string> before;
      if (current != per_app.end()) before = current->second;
      // Tried again before the last try ended (a paused download, say): what came before both stays.
      auto [trial, fresh] = s.folder_trials.try_emplace(a.app, UiState::FolderTrial{std::move(before), a.folder});
      // With A stored, trying B and then C leaves C as the folder and as tried, while the trial
      // still holds A as the one to go back to.
      if (!fresh) trial->second.tried = a.folder;
      per_app.insert_or_assign(a.app, a.folder);
    }
    void operator()(const UiAction::Open& a) const { s.dialog = a.dialog; }
    void operator()(const UiAction::Close&) const {
      if (!s.dialog) return;
      // Asked before the reset, which destroys the alternative. Closing any other dialog leaves a
      // remembered track alone.
      const bool held = s.dialog->is<Dialog::Versions>() || s.dialog->is<Dialog::Install>();
      s.dialog.reset();
      if (held) ui.restore_track(follow);
    }
    void operator()(const UiAction::ChooseVersion& a) const {
      // The old list and its requested mark both go, since request_versions asks only once per app
      // and the dialog should show a fresh list.
      if (const auto it = s.versions.find(a.app); it != s.versions.end()) s.versions.erase(it);
      if (const auto it = s.versions_requested.find(a.app); it != s.versions_requested.end()) {
        s.versions_requested.erase(it);
      }
      const auto track = s.settings.versions.find(a.app);
      // The track as it was before the dialog can change it; an app without an entry follows
      // Stable. Closing the dialog puts this one back unless KeepTrack for the same app ran first.
      s.track_restore = std::pair{a.app, track == s.settings.versions.end() ? VersionTrack{VersionTrack::Stable{}}
                                                                              : track->second};
      s.dialog = Dialog::Versions{a.app};
      ui.request_versions(a.app, follow);
    }
    void operator()(const UiAction::KeepTrack& a) const {
      if (s.track_restore && s.track_restore->first == a.app) s.track_restore.reset();
    }
    // Covers a dialog that was replaced through Open, where no Close ran to put the track back.
    void operator()(const UiAction::SettleTrack&) const {
      if (!s.holds_track()) ui.restore_track(follow);
    }
    void operator()(const UiAction::RequestVersions& a) const { ui.request_versions(a.app, follow); }
    void operator()(const UiAction::Search& a) const { s.search = a.text; }
    void operator()(const UiAction::AutoUpdate&) const { ui.trigger_auto_updates(); }
    void operator()(const UiAction::DismissLauncherRelease&) const { s.launcher_release.reset(); }
  };
  std::visit(Run{*this, state_, follow}, action.value);
}

// Works on its own copy, so the caller's settings change only when it assigns the result. Every
// change ends in the same clean-up, which matters when Hide brings back the last hidden app.
settings::Settings changed(settings::Settings settings, const SettingsChange& change) {
  struct Apply {
    settings::Settings& s;
    void operator()(const SettingsChange::DismissNotice& c) const { s.dismissed_notices.insert(c.id); }
    void operator()(const SettingsChange::SortBy& c) const {
      s.sort = c.key;
      s.sort_descending = c.descending;
    }
    void operator()(const SettingsChange::View& c) const { s.view = c.mode; }
    void operator()(const SettingsChange::ListFilter& c) const { s.filter = c.filter; }
    void operator()(const SettingsChange::Hide& c) const { s = views::with_hidden(s, c.app, c.hide); }
    void operator()(const SettingsChange::Track& c) const { versions::set_track(s, c.app, c.track); }
  };
  std::visit(Apply{settings}, change.value);
  return without_empty_hidden_view(std::move(settings));
}

// True while the remembered track still belongs to an open choice. Going from Versions to Install
// for the same app keeps it; Notes, or a dialog about another app, does not.
bool UiState::holds_track() const {
  if (!track_restore || !dialog) return false;
  if (!dialog->is<Dialog::Versions>() && !dialog->is<Dialog::Install>()) return false;
  return dialog->app() == track_restore->first;
}

namespace {

// Two pinned tracks are equal only with the same tag; for the other kinds the same alternative is
// enough. Equal indexes mean pb is set whenever pa is.
bool same_track(const VersionTrack& a, const VersionTrack& b) {
  if (a.value.index() != b.value.index()) return false;
  const auto* pa = a.get_if<VersionTrack::Pinned>();
  const auto* pb = b.get_if<VersionTrack::Pinned>();
  return pa == nullptr || pa->tag == pb->tag;
}

}  // namespace

void Engine::restore_track(Actions& follow) {
  if (!state_.track_restore) return;
  auto [app, saved] = std::move(*state_.track_restore);
  // Cleared before anything else, so one remembered track is put back at most once, even when it
  // turns out to equal the current one.
  state_.track_restore.reset();
  const auto it = state_.settings.versions.find(app);
  const VersionTrack current = it == state_.settings.versions.end() ? VersionTrack{VersionTrack::Stable{}} : it->second;
  if (same_track(current, saved)) return;
  // Stable is stored as no entry, matching how the lookup above reads a missing one. Going back
  // from a pinned tag to Stable therefore erases the entry.
  if (saved.is<VersionTrack::Stable>()) {
    if (it != state_.settings.versions.end()) state_.settings.versions.erase(it);
  } else {
    state_.settings.versions.insert_or_assign(app, saved);
  }
  // The options go to the backend before the check, which would otherwise look for releases on the
  // abandoned track.
  configure();
  follow.emplace_back(UiAction::CheckNow{});
}

void Engine::check_now() {
  // auto_update_apps skips each app and version listed here, so emptying it lets an install that
  // was already tried be sent again.
  state_.auto_attempts.clear();
  if (state_.checking) state_.recheck_forced = true;
  backend_->send(Command::Check{true});
  backend_->send(Command::Detect{});
  state_.last_refresh = backend_->now();
}

void Engine::queue_toast(std::string text, bool error) {
  if (state_.queued_toasts.size() >= TOAST_LIMIT) state_.queued_toasts.erase(state_.queued_toasts.begin());
  state_.queued_toasts.push_back({std::move(text), error});
}

// The lifetime counts from the moment a toast is shown, not queued, so one that waited for a
// window still gets its full time. At the limit the oldest visible toast makes room.
void Engine::show_queued_toasts(double clock) {
  for (QueuedToast& q : std::exchange(state_.queued_toasts, {})) {
    if (state_.toasts.size() >= TOAST_LIMIT) state_.toasts.erase(state_.toasts.begin());
    state_.toasts.push_back({std::move(q.text), clock + (q.error ? ERROR_TOAST_SECONDS : TOAST_SECONDS), q.error});
  }
}

void Engine::expire_toasts(double clock) {
  std::erase_if(state_.toasts, [&](const Toast& t) { return t.until <= clock; });
}

void Engine::draw_toasts(Context& ctx) {
  // Expired toasts go before drawing, so the clicked index refers to the same list that the erase
  // below uses.
  expire_toasts(ctx.time());
  if (const auto clicked = views::toasts(ctx, state_.toasts)) state_.toasts.erase(state_.toasts.begin() + std::ptrdiff_t(*clicked));
}

// Chooses between asking for a folder first and sending the install directly. An app already
// installed skips the dialog, as does a backend that cannot install or a platform outside these
// three.
UiAction UiState::install_action(std::string_view app) const {
  const bool installs_here = capabilities.can_install && (platform.os == platform::Os::Windows ||
                                                          platform.os == platform::Os::MacOs ||
                                                          platform.os == platform::Os::Linux);
  if (installs_here) {
    const model::AppEntry* row = entry(app);
    // An app without a row counts as not installed. The dialog starts with the app's stored
    // folder, or with an empty string, which InstallFolder takes as the default.
    if (row == nullptr || !row->installed) {
      const auto folder = settings.install_locations.per_app.find(app);
      return UiAction::Open{Dialog::Install{
          std::string(app), folder == settings.install_locations.per_app.end() ? std::string() : folder->second}};
    }
  }
  return UiAction::Send{Command::Install{std::string(app)}};
}

}  // namespace zelvanor_launcher_ui::app
