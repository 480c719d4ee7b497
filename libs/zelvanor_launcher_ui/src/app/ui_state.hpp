#pragma once
// The interface state: the record every region reads, its toasts and its queues. Only the
// interface's own operations (src/app) change it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialog.hpp"
#include "app/ui_action.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/notice.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/model.hpp"
#include "zelvanor_launcher_ui/settings.hpp"
#include "zelvanor_launcher_ui/theme_choice.hpp"

namespace zelvanor_launcher_ui::app {

using base::Result;
using zelvanor_launcher_core::feed::Notice;
using zelvanor_launcher_core::protocol::BackendOptions;
using zelvanor_launcher_core::protocol::Capabilities;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;
using Platform = zelvanor_launcher_core::platform::Platform;

// The launcher's own id in messages, version choices and automatic attempts.
inline constexpr std::string_view LAUNCHER_ID = zelvanor_launcher_core::protocol::LAUNCHER_ID;

// A toast waiting for the next frame.
struct QueuedToast {
  std::string text;
  bool error = false;
  bool operator==(const QueuedToast&) const = default;
};

// A toast on screen until `until` (seconds of the toolkit's clock).
struct Toast {
  std::string text;  // as queued; translated when drawn
  double until = 0;
  bool error = false;
  bool operator==(const Toast&) const = default;
};

// A picture received from the backend: its bytes (shared, never copied), or a failure text.
using Picture = Result<std::shared_ptr<const std::vector<std::uint8_t>>>;

// How long toasts show, in seconds; how many wait and how many show at most.
inline constexpr double TOAST_SECONDS = 4.5;
inline constexpr double ERROR_TOAST_SECONDS = 8.0;
inline constexpr std::size_t TOAST_LIMIT = 4;

// The wheel rewrite under reduced motion: pieces of 4 points, at most this many per frame.
inline constexpr float WHEEL_PIECE_FACTOR = 0.25f;
inline constexpr std::size_t WHEEL_PIECE_LIMIT = 4096;

// The interface state: the record every region reads and only the interface's own operations
// change (the tick, the frame's bookkeeping and `flush_actions`, which runs what the regions
// queued). Views borrow it for one frame and keep no references into it.
struct UiState {
  // Settings and host facts.
  settings::Settings settings;
  Capabilities capabilities;
  Platform platform;
  std::string community_url;

  // The app list.
  std::vector<model::AppEntry> entries;
  std::string search;

  // Fed by backend events.
  std::optional<Release> launcher_release;
  std::optional<JobPhase> launcher_job;
  std::vector<Notice> notices;
  std::vector<Notice> alerts;
  std::map<std::string, Result<std::vector<Release>>, std::less<>> versions;
  std::set<std::string, std::less<>> versions_requested;
  std::map<std::pair<std::string, std::string>, Picture, std::less<>> screenshots;  // (app id, name)
  bool checking = false;
  std::optional<std::int64_t> github_hold_until;
  // The running check: whether any app got an answer, and the first failure text it gave.
  struct CheckTally {
    bool answered = false;
    std::optional<std::string> failure;
  };
  CheckTally check_tally;
  // The last completed check got no app an answer: its first failure text.
  std::optional<std::string> check_failed;
  bool quit_requested = false;
  // A forced check asked for while one ran; sent again when that one finishes.
  bool recheck_forced = false;

  // The dialog.
  std::optional<Dialog> dialog;
  std::optional<std::pair<std::string, VersionTrack>> track_restore;
  // A folder typed into the install dialog, stored as the app's own until its install ends: what
  // the app had before (none: no folder of its own) is put back when the install fails.
  struct FolderTrial {
    std::optional<std::string> before;
    std::string tried;
    bool operator==(const FolderTrial&) const = default;
  };
  std::map<std::string, FolderTrial, std::less<>> folder_trials;
  // Per app, the tag the backend refused to take its copy back to; the refusal lasts until a job
  // of the app succeeds.
  std::map<std::string, std::string, std::less<>> refused_back;

  // Action and toast queues.
  Actions pending;
  std::vector<QueuedToast> queued_toasts;
  std::vector<Toast> toasts;

  // Tick bookkeeping (times in Unix seconds of `Backend::now`).
  bool started = false;
  std::int64_t last_refresh = 0;  // 0: not yet
  bool focused = true;
  std::optional<BackendOptions> last_options;
  std::set<std::pair<std::string, std::string>, std::less<>> auto_attempts;  // (app id, version label)

  // Frame bookkeeping.
  std::optional<i18n::lang::Lang> cjk_lang;
  // The scripts whose system faces text asked for besides cjk_lang's, in the order they came.
  std::vector<i18n::lang::Script> text_scripts;
  bool fonts_ready = false;
  std::optional<theme::ThemeChoice> applied_theme;
  std::optional<bool> motion_applied;
  bool reduce_motion = false;
  double motion_recheck_at = 0;  // toolkit clock seconds
  float zoom = 1.0f;

  // Any app's job runs. The launcher's own update is left out: a newer launcher may take over from
  // it.
  bool busy() const;
  // The rows that pass `Filter::Updates` (for the tray tooltip).
  std::size_t update_count() const;
  // Whether a row passes a list filter (hidden apps only under `Filter::Hidden`).
  bool in_filter(const model::AppEntry& entry, settings::Filter filter) const;
  // The ids of the rows the list shows, in display order: filter, hidden community apps and
  // search applied, then sorted by the chosen key.
  std::vector<std::string> visible_ids() const;
  // The status a row shows: checking until detection reported it (while the backend installs).
  model::AppStatus status_of(const model::AppEntry& entry) const;
  // The row of an app; none when the list has no such app.
  const model::AppEntry* entry(std::string_view app) const;
  // Whether the open dialog is the one the remembered track belongs to: the version dialog of its
  // app, or the install dialog that dialog's install button opened for the same app.
  bool holds_track() const;
  // What installing an app means here: an update is sent at once; an app that is not installed
  // gets the install dialog (where the backend installs on this system).
  UiAction install_action(std::string_view app) const;
};

}  // namespace zelvanor_launcher_ui::app
