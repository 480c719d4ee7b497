#pragma once
// The regions of the main window, each drawn by a free function from a read-only view of the
// interface state (`UiState`): what a region wants done it queues as `UiAction`s into `out`, which
// the frame runs at its end; a region that edits something edits only its own draft (the
// toolbar's copy of the settings, say) and queues it when it changed. The frame (src/app/frame.cpp)
// lays them out: the title bar, the footer, the page (banner, announcements, toolbar, list), then
// the dialog host, the queue and the toasts.
//
// Sources under src/views, one region a file: title_bar.cpp, footer.cpp, announcements.cpp,
// banner.cpp, toolbar.cpp (with view_toggle.cpp), list.cpp, cards.cpp, app_actions.cpp, menu.cpp,
// table.cpp, table_rows.cpp, toasts.cpp; the text pieces of views.hpp in texts.cpp, fit.cpp and
// lines.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_state.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/geometry.hpp"
#include "tovik_window/ui.hpp"
#include "zelvanor_launcher_ui/host.hpp"

namespace tovik_ui::table {
class Table;
}
namespace zelvanor_launcher_ui::theme {
struct Palette;
}

namespace zelvanor_launcher_ui::views {

// What the regions read and queue.
using app::Actions;
using app::UiState;
using tovik_window::Context;
using zelvanor_launcher_core::feed::Notice;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::release::Release;

// The title bar's height.
inline constexpr float TITLE_BAR_HEIGHT = 48;
// The footer's height.
inline constexpr float FOOTER_HEIGHT = 34;
// Below this width left after the check button and the hidden-apps toggle, the toolbar puts the
// sort picker and the update-all button on a second row.
inline constexpr float TOOLBAR_BREAK = 640;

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

// ---- the title bar, the footer, the announcements, the toasts ----

// The title bar in the top strip: wordmark, suite label when it fits, settings button and,
// where the interface draws its own chrome, the window buttons over the area that moves the
// window (a double-click maximizes or restores it).
void title_bar(Actions& out, tovik_ui::Area& area, Host& host, const theme::Palette& palette);
// The footer in the bottom strip (a right-to-left row): the check status, the GitHub hold note
// and the icon links.
void footer(const UiState& s, tovik_ui::Area& area, const theme::Palette& palette, std::int64_t now);
// "Not checked yet", "Checking for updates…", "Checked {ago}" with the sources that answered,
// or why the last check got no answer at all.
std::string footer_status(const UiState& s, std::int64_t now);
struct HoldNote {
  std::string long_form;
  std::string short_form;
};
// While GitHub requests are held back: the note in its two lengths, in whole minutes (at least 1).
std::optional<HoldNote> hold_note(const UiState& s, std::int64_t now);
// The undismissed notices, at most three, in feed order; and their cards.
std::vector<Notice> shown_notices(const UiState& s);
void announcements(const UiState& s, Actions& out, tovik_ui::Area& area, const theme::Palette& palette);
// The toasts at the bottom right, the newest lowest; gives the one clicked in this frame.
std::optional<std::size_t> toasts(Context& ctx, const std::vector<app::Toast>& shown);

// The banner above the page while a newer launcher is known: update and restart (or download),
// "What's new" and Dismiss; during the launcher's own update job its progress, with a cancel
// glyph while the job waits for the installer. Drawn only while `launcher_release` is set and no
// dialog is open; takes no room otherwise. True when it drew (the frame leaves its 14-point gap
// after it then).
bool launcher_update_banner(const UiState& s, Actions& out, tovik_ui::Area& area);
// The right-hand part of the banner row, in a right-to-left area.
void banner_actions(const UiState& s, Actions& out, tovik_ui::Area& area, const Release& release);

// ---- the toolbar ----

// The toolbar's first row (sets `compact` when the rest of the row is narrower than
// `TOOLBAR_BREAK`) and, when compact, its second row.
void toolbar_row(const UiState& s, Actions& out, tovik_ui::Area& area, bool& compact, const theme::Palette& palette,
                 std::size_t updates);
void toolbar_compact_row(const UiState& s, Actions& out, tovik_ui::Area& area, const theme::Palette& palette,
                         std::size_t updates);
// The square check button, a spinner while a check runs; true when it queued a check.
bool check_button(const UiState& s, Actions& out, tovik_ui::Area& area, const theme::Palette& palette);
void sort_picker(tovik_ui::Area& area, settings::Settings& draft);
// Queues installs for the apps with an update and no job.
void update_all_button(const UiState& s, Actions& out, tovik_ui::Area& area, std::size_t updates);

// ---- the list: cards, actions, menu, table ----

// The list area's content for the visible ids.
void list_content(const UiState& s, Actions& out, tovik_ui::Area& area, const std::vector<std::string>& ids,
                  const theme::Palette& palette, std::int64_t now);
// The visible apps as equal cards, `grid_columns` of them a row, borders shared; nothing is
// allocated without ids.
void grid_block(const UiState& s, Actions& out, tovik_ui::Area& list, const std::vector<std::string>& ids);
// What a card shows of its app, without a frame: the status (`UiState::status_of`), whether it
// looks installed, the header band's version spans (the marked ones in the app's ink once the card
// is emphasised) and the release its date comes from.
struct CardModel {
  struct Span {
    std::string text;
    bool marked = false;
    bool operator==(const Span&) const = default;
  };
  model::AppStatus status{};
  bool installed_look = false;
  std::vector<Span> spans;
  const zelvanor_launcher_core::release::Release* latest = nullptr;  // the entry's found release
};
CardModel card_model(const UiState& s, const model::AppEntry& entry);
// The card of `card_model` painted into `rect`, its hover, links and action row.
void card(const UiState& s, Actions& out, tovik_ui::Area& list, tovik_window::Rect rect, const model::AppEntry& entry);
// For an app pinned to a version: the newest stable release above the installed version.
std::optional<std::string> behind_latest(const UiState& s, const model::AppEntry& entry);
// The app's action row: a running job's bar and buttons (no menu), a kept partial download's
// resume and discard, or one primary control; then the per-app menu.
void actions_in(const UiState& s, Actions& out, tovik_ui::Area& row, const model::AppEntry& entry,
                model::AppStatus status, float width, bool menu);
void job_actions(Actions& out, tovik_ui::Area& row, const model::AppEntry& entry, const JobPhase& job,
                 const ActionWidths& widths);
tovik_window::Response primary_button(tovik_ui::Area& row, std::string_view text, std::uint8_t kind, float min_width,
                                      bool enabled);
PrimaryAction primary_control(const UiState& s, const model::AppEntry& entry, model::AppStatus status);
// The "…" button with the app's menu; `links` adds the web pages.
void menu(const UiState& s, Actions& out, tovik_ui::Area& row, const model::AppEntry& entry, model::AppStatus status,
          bool links);
// The latest release's direct downloads for this platform, one per package kind in the
// system's order.
std::vector<DownloadLink> menu_downloads(const UiState& s, const model::AppEntry& entry);
// The menu's steps: a kept download dropped and fetched again (the cancel before the install,
// or the install dialog that discards it when confirmed); the settings with an app hidden or
// unhidden (the hidden-apps view ends with the last one).
Actions download_again(const UiState& s, std::string_view app);
settings::Settings with_hidden(const settings::Settings& settings, std::string_view app, bool hide);
// The framed table of the visible ids (nothing without any); queues a click on a column title.
void table(const UiState& s, Actions& out, tovik_ui::Area& list, const std::vector<std::string>& ids,
           const theme::Palette& palette, std::int64_t now);
// The header row; gives the key of the title clicked in this frame.
std::optional<settings::SortKey> table_header(const UiState& s, tovik_ui::table::Table& table,
                                              const theme::Palette& palette, const TableFrame& frame);
void table_rows(const UiState& s, Actions& out, tovik_ui::table::Table& table, const std::vector<std::string>& ids,
                const theme::Palette& palette, const TableFrame& frame);
void table_app_cell(tovik_ui::Area& cell, const model::TovikApp& app, bool installed, const theme::Palette& palette,
                    const TableFrame& frame, bool rule);
// A one-point line across `left`..`right` halfway into the spacing under the area.
void table_rule(tovik_ui::Area& area, tovik_window::Color32 color, float left, float right, tovik_window::Rect clip);

}  // namespace zelvanor_launcher_ui::views
