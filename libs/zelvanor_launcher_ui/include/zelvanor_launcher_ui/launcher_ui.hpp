#pragma once
// The interface state of the program: one per process, created before the first window and kept
// while only the tray icon is left. The shell drives it on the window thread only: `logic` on
// every tick (with or without a window), `raw_input` and `ui` on every frame of an open window,
// `attach` for each new window (the first included), `hidden_to_tray` when the window goes into
// the tray, `update_count` for the tray tooltip.
//
// Views and dialogs never change the state while they draw: they push `UiAction`s onto `pending`
// (a send, a launch, a check, a toast, a settings change, a dialog opened or closed...), and
// `flush_actions` runs the queue once at the end of the frame. Only the tick and the automatic
// updates send directly, so both also work without a window.
//
// Sources by role: state.cpp (creation, attach, small queries), tick.cpp (the tick and its
// events), actions.cpp (the action queue and toasts), auto_update.cpp, order.cpp (filter and
// order of the list), wheel.cpp (the wheel rewrite), frame.cpp (the frame and the dialog host's
// place in it); the regions it draws are in views/ (regions.hpp) and the dialog host in dialogs/.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"
#include "tovik_window/input.hpp"
#include "zelvanor_launcher_core/notice.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/model.hpp"
#include "zelvanor_launcher_ui/settings.hpp"
#include "zelvanor_launcher_ui/theme_choice.hpp"

namespace tovik_ui {
class Area;
}

namespace zelvanor_launcher_ui::app {

using tovik_window::Context;
using base::Result;
using zelvanor_launcher_core::feed::Notice;
using zelvanor_launcher_core::protocol::Backend;
using zelvanor_launcher_core::protocol::BackendOptions;
using zelvanor_launcher_core::protocol::Capabilities;
using zelvanor_launcher_core::protocol::Command;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;
using Platform = zelvanor_launcher_core::platform::Platform;

// The launcher's own id in messages, version choices and automatic attempts.
inline constexpr std::string_view LAUNCHER_ID = zelvanor_launcher_core::protocol::LAUNCHER_ID;

struct UiState;
struct UiAction;
// What a frame queues for `LauncherUi::flush_actions`.
using Actions = std::vector<UiAction>;

// What a dialog's body draws with: the state (read only), the queue, the area inside the dialog
// frame and the host. A body draws one frame and returns true when its dialog is done; it edits
// nothing but its own alternative (the host's copy of the open dialog).
struct DialogBody {
  const UiState& state;
  Actions& out;
  tovik_ui::Area& area;
  Host& host;
};

// The alternatives of `Dialog`. Each carries what the host needs of it: the word and the key of
// its modal id, its frame's inner margin and its body (defined beside the dialog's drawing).
namespace dialog {

// Inner margin of every dialog frame but the notes and settings ones (which lay out their own bands).
inline constexpr float MARGIN = 24;

struct Notes {
  static constexpr std::string_view WORD = "notes";
  static constexpr float INNER_MARGIN = 0;
  std::string app;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Notes&) const = default;
};
struct Uninstall {
  static constexpr std::string_view WORD = "uninstall";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Uninstall&) const = default;
};
struct Install {
  static constexpr std::string_view WORD = "install";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string folder;  // the folder field's text, edited while the dialog is open
  // Reached through "Download again": confirming first cancels, which deletes the kept download.
  bool discard = false;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Install&) const = default;
};
struct Replace {
  static constexpr std::string_view WORD = "replace";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string path;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Replace&) const = default;
};
struct Settings {
  static constexpr std::string_view WORD = "settings";
  static constexpr float INNER_MARGIN = 0;
  std::string_view key() const { return {}; }
  bool body(const DialogBody& b);
  bool operator==(const Settings&) const = default;
};
struct LauncherUpdate {
  static constexpr std::string_view WORD = "launcher-update";
  static constexpr float INNER_MARGIN = MARGIN;
  Release release;
  std::string_view key() const { return release.tag; }
  bool body(const DialogBody& b);
  bool operator==(const LauncherUpdate&) const = default;
};
struct Versions {
  static constexpr std::string_view WORD = "versions";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Versions&) const = default;
};

}  // namespace dialog

// The one modal dialog that can be open. A view opens one by queuing `UiAction::Open` (replacing
// any open one); only the dialog host closes it, by queuing `UiAction::Close`.
struct Dialog : zelvanor_launcher_core::TaggedUnion<dialog::Notes, dialog::Uninstall, dialog::Install, dialog::Replace,
                                                     dialog::Settings, dialog::LauncherUpdate, dialog::Versions> {
  using TaggedUnion::TaggedUnion;
  using Notes = dialog::Notes;
  using Uninstall = dialog::Uninstall;
  using Install = dialog::Install;
  using Replace = dialog::Replace;
  using Settings = dialog::Settings;
  using LauncherUpdate = dialog::LauncherUpdate;
  using Versions = dialog::Versions;

  // The word and the key its modal id is made of.
  std::string_view word() const {
    return std::visit([](const auto& d) { return d.WORD; }, value);
  }
  std::string_view key() const {
    return std::visit([](const auto& d) { return d.key(); }, value);
  }
  // The app the dialog is about; empty for the settings and the launcher update.
  std::string_view app() const { return is<LauncherUpdate>() ? std::string_view() : key(); }
  float inner_margin() const {
    return std::visit([](const auto& d) { return d.INNER_MARGIN; }, value);
  }
};

// The alternatives of `UiAction`.
namespace ui_action {

struct Send {
  Command command;
  bool operator==(const Send&) const = default;
};
// Counts the launch, then sends `Command::Launch`.
struct Launch {
  std::string app;
  bool operator==(const Launch&) const = default;
};
struct CheckNow {
  bool operator==(const CheckNow&) const = default;
};
struct Toast {
  std::string text;
  bool error = false;
  bool operator==(const Toast&) const = default;
};
// Sends the backend options when they differ from the ones sent last.
struct Configure {
  bool operator==(const Configure&) const = default;
};
// Replaces the settings record (a view's or a page's edit of it).
struct Settings {
  settings::Settings settings;
  bool operator==(const Settings&) const = default;
};
// Stores a dialog, replacing the open one (no close step runs for that one).
struct Open {
  Dialog dialog;
  bool operator==(const Open&) const = default;
};
// Closes the open dialog; the version choice it held is put back.
struct Close {
  bool operator==(const Close&) const = default;
};
// The folder the install dialog confirmed for an app (empty: the default folder). A typed folder
// replaces the app's own only on trial: a failed install puts back the one it had before.
struct InstallFolder {
  std::string app;
  std::string folder;
  bool operator==(const InstallFolder&) const = default;
};
// Opens the version dialog over a fresh release list, remembering the app's track to put back.
struct ChooseVersion {
  std::string app;
  bool operator==(const ChooseVersion&) const = default;
};
// The remembered track of `app` stays: the choice was confirmed.
struct KeepTrack {
  std::string app;
  bool operator==(const KeepTrack&) const = default;
};
// Puts a remembered track back whose dialog is no longer open (another was stored over it).
struct SettleTrack {
  bool operator==(const SettleTrack&) const = default;
};
// Asks once for an app's release list.
struct RequestVersions {
  std::string app;
  bool operator==(const RequestVersions&) const = default;
};
// The toolbar's search text.
struct Search {
  std::string text;
  bool operator==(const Search&) const = default;
};
// Starts the automatic updates that are due (they were just turned on).
struct AutoUpdate {
  bool operator==(const AutoUpdate&) const = default;
};
// The launcher-update banner goes until the backend offers a release again.
struct DismissLauncherRelease {
  bool operator==(const DismissLauncherRelease&) const = default;
};

}  // namespace ui_action

// What a frame chose to do, run once at its end by `LauncherUi::flush_actions`: every change a
// frame makes to the interface state is one of these. Two actions are equal when their variants
// and payloads are.
struct UiAction
    : zelvanor_launcher_core::TaggedUnion<ui_action::Send, ui_action::Launch, ui_action::CheckNow, ui_action::Toast,
                                          ui_action::Configure, ui_action::Settings, ui_action::InstallFolder,
                                          ui_action::Open, ui_action::Close,
                                          ui_action::ChooseVersion, ui_action::KeepTrack, ui_action::SettleTrack,
                                          ui_action::RequestVersions, ui_action::Search, ui_action::AutoUpdate,
                                          ui_action::DismissLauncherRelease> {
  using TaggedUnion::TaggedUnion;
  using Send = ui_action::Send;
  using Launch = ui_action::Launch;
  using CheckNow = ui_action::CheckNow;
  using Toast = ui_action::Toast;
  using Configure = ui_action::Configure;
  using Settings = ui_action::Settings;
  using InstallFolder = ui_action::InstallFolder;
  using Open = ui_action::Open;
  using Close = ui_action::Close;
  using ChooseVersion = ui_action::ChooseVersion;
  using KeepTrack = ui_action::KeepTrack;
  using SettleTrack = ui_action::SettleTrack;
  using RequestVersions = ui_action::RequestVersions;
  using Search = ui_action::Search;
  using AutoUpdate = ui_action::AutoUpdate;
  using DismissLauncherRelease = ui_action::DismissLauncherRelease;
};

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

  // Action and toast queues.
  Actions pending;
  Actions dispatched;
  std::optional<std::uint64_t> last_frame;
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

namespace testing {
struct Door;
}

// The interface as the shell drives it, on the window thread only.
class LauncherUi {
 public:
  // Fonts (with the Chinese or Japanese face the interface language needs, when one is found)
  // and image loaders into `ctx`; the backend's capabilities and platform; the settings with a
  // list filter narrowed by status reset to All; one row per suite app. Sends nothing.
  LauncherUi(Context& ctx, std::unique_ptr<Backend> backend, settings::Settings settings);

  // Before the first window: the stored settings replace the ones given at creation (the same
  // filter rule applies).
  void use_stored_settings(settings::Settings settings);
  // Binds the interface to a new window's context: fonts and image loaders again, style and
  // motion re-applied at the next frame; visible toasts and every pending or dispatched action
  // dropped (queued toasts stay and show in the new window).
  void attach(Context& ctx);

  // One tick, with or without a window: language, backend options, release lists for pinned
  // apps, the first and the automatic checks, re-detection, the backend's events, update
  // notifications, automatic updates, and the host asked to quit for a staged launcher update.
  void logic(Context& ctx, Host& host);
  // One frame of the window: its regions draw and queue, then the queue runs.
  void ui(Context& ctx, Host& host);
  // Before each frame: while reduced motion is on, every wheel step of the move phase becomes a
  // run of small point-unit steps of the same total distance.
  void raw_input(Context& ctx, tovik_window::RawInput& input);
  // The window went into the tray: the first time ever, a notice that the program keeps running.
  void hidden_to_tray(Host& host);
  // A check the user asked for (from the tray): attempts forgotten, a forced check and a
  // detection, and the time of this refresh. Asked while a check runs, the forced check is sent
  // again when it ends.
  void check_now();
  // Opens a dialog over any open one, as the tick does (the next frame shows it).
  void show_dialog(Dialog dialog);

  // What the shell asks: the settings to store, whether a job runs, whether a dialog is open, and
  // the updates the tray tooltip counts.
  const settings::Settings& settings() const { return state_.settings; }
  bool busy() const { return state_.busy(); }
  bool dialog_open() const { return state_.dialog.has_value(); }
  std::size_t update_count() const { return state_.update_count(); }
  // At the end of the program: every download under way (an app's or the launcher's own) is
  // paused, so that its part stays to be resumed.
  void pause_downloads();
  // The whole state, for the preview and the tests.
  const UiState& state() const { return state_; }
  // The language the interface shows: the settings' choice, English for a Chinese or Japanese one
  // without a system font (also what the shell's own messages are shown in).
  i18n::lang::Lang interface_lang() const;

 private:
  friend struct testing::Door;

  void install(Context& ctx);
  // Sends the backend options when they differ from the ones sent last.
  void configure();
  // Asks once for an app's release list (queued; sent by the next frame), or into `into`.
  void request_versions(std::string_view app);
  void request_versions(std::string_view app, Actions& into);
  // Runs and empties `pending`, the one place where what a frame queued changes the state; an
  // action repeated by a later pass of the same frame runs once. True when what the window shows
  // changed (a dialog, the settings, the search...), which the next frame draws.
  bool flush_actions();
  // Runs one action; what it sets off in turn goes into `follow`, run by the same run of the queue.
  void run(const UiAction& action, Actions& follow);
  // Puts the remembered track back (when it differs from the current one): the backend is
  // reconfigured at once and a forced check follows.
  void restore_track(Actions& follow);
  // Queues a toast for the next frame (the oldest queued one goes beyond four).
  void queue_toast(std::string text, bool error);
  // Installs apps with an update, then the launcher, each (app, version) once per run.
  void trigger_auto_updates();
  // Sends the installs of the automatic updates; returns the app ids it sent for.
  std::vector<std::string> auto_update_apps();
  void notify_updates(Host& host, const std::vector<std::string>& installing);
  void handle(zelvanor_launcher_core::protocol::Event& event, bool& changed);
  void finished(const std::string& app, const Result<std::string>& outcome);
  // The install of `app` failed: the folder its install dialog stored goes, and the app's earlier
  // one comes back (the backend is told at once).
  void put_back_folder(std::string_view app);
  // Marks the start of a frame: a new frame number forgets the actions run in the last one.
  void begin_frame(std::uint64_t frame);
  // Queued toasts become visible ones until `clock` + their lifetime (at most four show).
  void show_queued_toasts(double clock);
  // Drops the toasts whose time ran out by `clock`.
  void expire_toasts(double clock);
  // The dialog host's place in the frame: the open dialog's body on a copy stored back before
  // the queue runs.
  void dialogs(Context& ctx, Host& host);
  // Drops expired toasts and draws the rest; a click takes one away.
  void draw_toasts(Context& ctx);

  UiState state_;
  std::unique_ptr<Backend> backend_;
};

}  // namespace zelvanor_launcher_ui::app
