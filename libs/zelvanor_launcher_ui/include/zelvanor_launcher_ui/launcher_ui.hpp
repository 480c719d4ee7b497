#pragma once
// The interface state of the program: one per process, created before the first window and kept
// while only the tray icon is left. The shell drives it on the window thread only: `logic` on
// every tick (with or without a window), `raw_input` and `ui` on every frame of an open window,
// `attach` for each new window (the first included), `hidden_to_tray` when the window goes into
// the tray, `update_count` for the tray tooltip.
//
// Views never call the backend while they draw: they push `UiAction`s onto `pending`, edit
// fields, or store a `Dialog`; `flush_actions` runs the queue once at the end of the frame. Only
// the tick and the automatic updates send directly, so both also work without a window.
//
// Sources by role: state.cpp (creation, attach, small queries), tick.cpp (the tick and its
// events), actions.cpp (the action queue and toasts), auto_update.cpp, order.cpp (filter and
// order of the list), wheel.cpp (the wheel rewrite), frame.cpp (the frame); the regions it draws are in views/
// (title_bar, footer, toolbar, announcements, toasts) and the dialog host in dialogs/.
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
namespace tovik_ui::table {
class Table;
}
namespace zelvanor_launcher_ui::theme {
struct Palette;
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

// The alternatives of `Dialog`.
namespace dialog {

struct Notes {
  std::string app;
  bool operator==(const Notes&) const = default;
};
struct Uninstall {
  std::string app;
  bool operator==(const Uninstall&) const = default;
};
struct Install {
  std::string app;
  std::string folder;  // the folder field's text, edited while the dialog is open
  // Reached through "Download again": confirming first cancels, which deletes the kept download.
  bool discard = false;
  bool operator==(const Install&) const = default;
};
struct Replace {
  std::string app;
  std::string path;
  bool operator==(const Replace&) const = default;
};
struct Settings {
  bool operator==(const Settings&) const = default;
};
struct LauncherUpdate {
  Release release;
  bool operator==(const LauncherUpdate&) const = default;
};
struct Versions {
  std::string app;
  bool operator==(const Versions&) const = default;
};

}  // namespace dialog

// The one modal dialog that can be open. A view opens one by storing it in `LauncherUi::dialog`
// (replacing any open one); only the dialog host closes it.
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

  // The word and the key its modal id is made of: "notes", "uninstall", "install", "replace",
  // "settings" (empty key), "launcher-update" (the release's tag), "versions"; the key is the
  // app id otherwise.
  std::string_view word() const;
  std::string_view key() const;
  // The app the dialog is about; empty for the settings and the launcher update.
  std::string_view app() const;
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

}  // namespace ui_action

// What a frame chose to do, run once at its end by `LauncherUi::flush_actions`. Two actions are
// equal when their variants and payloads are.
struct UiAction : zelvanor_launcher_core::TaggedUnion<ui_action::Send, ui_action::Launch, ui_action::CheckNow,
                                                       ui_action::Toast> {
  using TaggedUnion::TaggedUnion;
  using Send = ui_action::Send;
  using Launch = ui_action::Launch;
  using CheckNow = ui_action::CheckNow;
  using Toast = ui_action::Toast;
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

// The title bar's height.
inline constexpr float TITLE_BAR_HEIGHT = 48;
// The footer's height.
inline constexpr float FOOTER_HEIGHT = 34;
// Below this width left after the check button and the hidden-apps toggle, the toolbar puts the
// sort picker and the update-all button on a second row.
inline constexpr float TOOLBAR_BREAK = 640;

// The wheel rewrite under reduced motion: pieces of 4 points, at most this many per frame.
inline constexpr float WHEEL_PIECE_FACTOR = 0.25f;
inline constexpr std::size_t WHEEL_PIECE_LIMIT = 4096;

// A byte count in units of 1024: whole kilobytes (at least 1) below 1 MiB, whole megabytes below
// 1 GiB, else gigabytes with one decimal. The unit words are not translated.
std::string size_text(std::uint64_t bytes);
// "{done} of {total}" in `size_text`s, or the bytes done alone when the total is unknown (0).
std::string progress_text(std::uint64_t done, std::uint64_t total);
// A running download's caption for a bar `bar` points wide: the shorter the bar, the less it says.
std::string download_caption(std::uint64_t done, std::uint64_t total, float bar);

// The one control an app without a running job or resumable download offers.
namespace primary_action {
struct Install {
  bool operator==(const Install&) const = default;
};
// Install a complete download that is still kept; shorter labels for narrow buttons.
struct Retry {
  std::string label;
  std::vector<std::string> alternatives;
  bool operator==(const Retry&) const = default;
};
struct Update {
  std::string version;  // empty when no release is known
  bool operator==(const Update&) const = default;
};
struct InstallVersion {
  std::string tag;
  bool enabled = false;
  bool operator==(const InstallVersion&) const = default;
};
struct Open {
  bool operator==(const Open&) const = default;
};
// The backend cannot install here: the package in the browser.
struct Download {
  std::string url;
  bool operator==(const Download&) const = default;
};
struct Inactive {
  std::string text;  // untranslated
  bool operator==(const Inactive&) const = default;
};
}  // namespace primary_action

struct PrimaryAction : zelvanor_launcher_core::TaggedUnion<primary_action::Install, primary_action::Retry,
                                                            primary_action::Update, primary_action::InstallVersion,
                                                            primary_action::Open, primary_action::Download,
                                                            primary_action::Inactive> {
  using TaggedUnion::TaggedUnion;
  using Install = primary_action::Install;
  using Retry = primary_action::Retry;
  using Update = primary_action::Update;
  using InstallVersion = primary_action::InstallVersion;
  using Open = primary_action::Open;
  using Download = primary_action::Download;
  using Inactive = primary_action::Inactive;
};

// The widths an action row gives its parts, from the width the caller offers and the item spacing.
struct ActionWidths {
  float primary;  // one square button after it
  float bar;      // two square buttons after it
  float resume;
};
ActionWidths action_widths(float width, float spacing);

// A card grid's columns for the list width (cards of at least 320 points).
int grid_columns(float width);

// A direct download of an app's latest release: "Installer (.msi) · 12 MB" and its address.
struct DownloadLink {
  std::string label;
  std::string url;
  bool operator==(const DownloadLink&) const = default;
};

// The table's fixed columns: "App" takes the rest (at least `TABLE_APP_MIN`).
inline constexpr float TABLE_APP_MIN = 220;
inline constexpr float TABLE_COLUMNS[] = {176, 150, 132, 104, 206};
inline constexpr float TABLE_HEADER_HEIGHT = 42;
inline constexpr float TABLE_ROW_HEIGHT = 62;

// What the table's rows share in one frame.
struct TableFrame {
  std::int64_t now = 0;
  float name_height = 0;      // a display line at 16 points
  float category_height = 0;  // a proportional line at 12 points
  float rule_left = 0;        // the rules run from here to `rule_right`, clipped to `rule_clip`
  float rule_right = 0;
  tovik_window::Rect rule_clip;
};

// A click on a column title: the same key reverses the order; a new one starts descending for
// the keys from `SortKey::Installed` on, ascending before.
void apply_sort_click(settings::Settings& settings, settings::SortKey clicked);

class LauncherUi {
 public:
  // Fonts (with the Chinese or Japanese face the interface language needs, when one is found)
  // and image loaders into `ctx`; the backend's capabilities and platform; the settings with a
  // list filter narrowed by status reset to All; one row per suite app. Sends nothing.
  LauncherUi(Context& ctx, std::unique_ptr<Backend> backend, settings::Settings settings);

  // Binds the interface to a new window's context: fonts and image loaders again, style and
  // motion re-applied at the next frame; visible toasts and every pending or dispatched action
  // dropped (queued toasts stay and show in the new window).
  void attach(Context& ctx);

  // One tick, with or without a window: language, backend options, release lists for pinned
  // apps, the first and the automatic checks, re-detection, the backend's events, update
  // notifications, automatic updates, and the host asked to quit for a staged launcher update.
  void logic(Context& ctx, Host& host);
  // One frame of the window.
  void ui(Context& ctx, Host& host);
  // Before each frame: while reduced motion is on, every wheel step of the move phase becomes a
  // run of small point-unit steps of the same total distance.
  void raw_input(Context& ctx, tovik_window::RawInput& input);
  // The window went into the tray: the first time ever, a notice that the program keeps running.
  void hidden_to_tray(Host& host);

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

  // Sends the backend options when they differ from the ones sent last.
  void configure();
  // Asks once for an app's release list (queued; sent by the next frame).
  void request_versions(std::string_view app);
  // A check the user asked for: attempts forgotten, a forced check and a detection, and the time
  // of this refresh. Asked while a check runs, the forced check is sent again when it ends.
  void check_now();
  // Runs and empties `pending`; an action repeated by a later pass of the same frame runs once.
  void flush_actions();
  // Queues a toast for the next frame (the oldest queued one goes beyond four).
  void queue_toast(std::string text, bool error);
  // Queues a start of the app.
  void launch_app(std::string_view app);
  // An update is queued at once; an app that is not installed gets the install dialog (where
  // the backend installs on this system).
  void install_app(std::string_view app);
  // Installs apps with an update, then the launcher, each (app, version) once per run.
  void trigger_auto_updates();
  // Marks the start of a frame: a new frame number forgets the actions run in the last one.
  void begin_frame(std::uint64_t frame);
  // Queued toasts become visible ones until `clock` + their lifetime (at most four show).
  void show_queued_toasts(double clock);
  // Drops the toasts whose time ran out by `clock`.
  void expire_toasts(double clock);

  // ---- the frame's regions (views/) ----
  // The title bar in the top strip: wordmark, suite label when it fits, settings button and,
  // where the interface draws its own chrome, the window buttons over the area that moves the
  // window (a double-click maximizes or restores it).
  void header(tovik_ui::Area& area, Host& host, const theme::Palette& palette);
  // The footer in the bottom strip (a right-to-left row): the check status, the GitHub hold note
  // and the icon links.
  void footer(tovik_ui::Area& area, const theme::Palette& palette);
  // "Not checked yet", "Checking for updates…", "Checked {ago}" with the sources that answered,
  // or why the last check got no answer at all.
  std::string footer_status(std::int64_t now) const;
  struct HoldNote {
    std::string long_form;
    std::string short_form;
  };
  // While GitHub requests are held back: the note in its two lengths, in whole minutes (at least 1).
  std::optional<HoldNote> hold_note(std::int64_t now) const;
  // The undismissed notices, at most three, in feed order; and their cards.
  std::vector<Notice> shown_notices() const;
  void announcements(tovik_ui::Area& area, const theme::Palette& palette);
  // The toolbar's first row (sets `compact` when the rest of the row is narrower than
  // `TOOLBAR_BREAK`) and, when compact, its second row.
  void toolbar_row(tovik_ui::Area& area, bool& compact, const theme::Palette& palette, std::size_t updates);
  void toolbar_compact_row(tovik_ui::Area& area, const theme::Palette& palette, std::size_t updates);
  // The square check button, a spinner while a check runs; true when it queued a check.
  bool check_button(tovik_ui::Area& area, const theme::Palette& palette);
  void sort_picker(tovik_ui::Area& area);
  // Queues installs for the apps with an update and no job.
  void update_all_button(tovik_ui::Area& area, std::size_t updates);
  // The list area's content for the visible ids.
  void list_content(tovik_ui::Area& area, const std::vector<std::string>& ids, const theme::Palette& palette);

  // ---- the apps (views/cards.cpp, views/app_actions.cpp) ----
  // The visible apps as equal cards, `grid_columns` of them a row, borders shared; nothing is
  // allocated without ids.
  void grid_block(tovik_ui::Area& list, const std::vector<std::string>& ids);
  void card(tovik_ui::Area& list, tovik_window::Rect rect, const model::AppEntry& entry);
  // For an app pinned to a version: the newest stable release above the installed version.
  std::optional<std::string> behind_latest(const model::AppEntry& entry) const;
  // The app's action row: a running job's bar and buttons (no menu), a kept partial download's
  // resume and discard, or one primary control; then the per-app menu.
  void actions_in(tovik_ui::Area& row, const model::AppEntry& entry, model::AppStatus status, float width, bool menu);
  void job_actions(tovik_ui::Area& row, const model::AppEntry& entry, const JobPhase& job, const ActionWidths& widths);
  tovik_window::Response primary_button(tovik_ui::Area& row, std::string_view text, std::uint8_t kind, float min_width,
                                        bool enabled);
  PrimaryAction primary_action(const model::AppEntry& entry, model::AppStatus status) const;
  // The "…" button with the app's menu; `links` adds the web pages.
  void menu(tovik_ui::Area& row, const model::AppEntry& entry, model::AppStatus status, bool links);
  // The latest release's direct downloads for this platform, one per package kind in the
  // system's order.
  std::vector<DownloadLink> menu_downloads(const model::AppEntry& entry) const;
  // The menu's steps: the version dialog over a fresh release list with the current track kept
  // to put back; a kept download dropped and fetched again; hiding and unhiding.
  void choose_version(std::string_view app);
  void download_again(std::string_view app);
  void set_hidden(std::string_view app, bool hide);

  // ---- the table (views/table.cpp, views/table_rows.cpp) ----
  // The framed table of the visible ids (nothing without any); applies a click on a column title.
  void table(tovik_ui::Area& list, const std::vector<std::string>& ids, const theme::Palette& palette);
  // The header row; gives the key of the title clicked in this frame.
  std::optional<settings::SortKey> table_header(tovik_ui::table::Table& table, const theme::Palette& palette,
                                                const TableFrame& frame);
  void table_rows(tovik_ui::table::Table& table, const std::vector<std::string>& ids, const theme::Palette& palette,
                  const TableFrame& frame);
  void table_app_cell(tovik_ui::Area& cell, const model::TovikApp& app, bool installed, const theme::Palette& palette,
                      const TableFrame& frame, bool rule);
  // A one-point line across `left`..`right` halfway into the spacing under the area.
  static void table_rule(tovik_ui::Area& area, tovik_window::Color32 color, float left, float right,
                         tovik_window::Rect clip);
  // The dialog host's place in the frame.
  void dialogs(Context& ctx, Host& host);
  // Drops expired toasts and draws the rest at the bottom right, the newest lowest; a click
  // takes one away.
  void draw_toasts(Context& ctx);

  // Settings, backend and host facts.
  settings::Settings settings;
  std::unique_ptr<Backend> backend;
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

  // Action and toast queues.
  std::vector<UiAction> pending;
  std::vector<UiAction> dispatched;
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

 private:
  i18n::lang::Lang interface_lang() const;
  void install(Context& ctx);
  void handle(zelvanor_launcher_core::protocol::Event& event, bool& changed);
  void finished(const std::string& app, const Result<std::string>& outcome);
  // Sends the installs of the automatic updates; returns the app ids it sent for.
  std::vector<std::string> auto_update_apps();
  void notify_updates(Host& host, const std::vector<std::string>& installing);
  void run(const UiAction& action);
};

}  // namespace zelvanor_launcher_ui::app
