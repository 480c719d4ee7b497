/*
 * Builds the named scenarios the preview plays back, as lists of backend events with the second at
 * which they are due. Most start from one shared list of four apps and then append, replace or
 * drop events to reach the state they show. Small helpers make the releases, installed copies and
 * dialog openings, with ages counted back from START_TIME, so a scenario comes out the same in
 * every run. scenarios() joins the event lists with window size, dialog, popup, system and
 * settings changes, and scenario() picks one of the results by name. Nothing is kept between
 * calls: the lists are built anew.
 */
#include "scenarios.hpp"

#include <string>

#include "tovik_ui/combo.hpp"
#include "zelvanor_launcher_ui/versions.hpp"

namespace window_preview {
namespace {

namespace protocol = zelvanor_launcher_core::protocol;
namespace release = zelvanor_launcher_core::release;
namespace status = zelvanor_launcher_core::status;
namespace version = zelvanor_launcher_core::version;
using protocol::Event;
using protocol::JobPhase;
using protocol::LatestRelease;

constexpr std::int64_t DAY = 86400;
// Binary megabytes, unsigned and 64 bits wide like the sizes it is multiplied into: 60 * MB is
// 62914560 bytes.
constexpr std::uint64_t MB = 1024 * 1024;

// A release tagged with the app's name: "orvo" and "1.4.0" give the tag "orvo-v1.4.0". The page
// address, download addresses and file names are put together here from the arguments, so changing
// the tag afterwards leaves them as they were.
release::Release app_release(const std::string& app, const std::string& v, std::int64_t age_days, std::uint64_t size) {
  release::Release r;
  r.tag = app + "-v" + v;
  r.name = r.tag;
  r.version = version::parse(v);
  // Ages count back from the scenario's clock, not the real one: an age of 3 days is START_TIME -
  // 259200.
  r.published_at = START_TIME - age_days * DAY;
  r.html_url = "https://github.com/quenz/zelvanor/releases/tag/" + r.tag;
  r.notes = "## What's Changed\n* Faster start\n* Fix the ruler in right-to-left pages\n";
  const std::string base = "https://github.com/quenz/zelvanor/releases/download/" + r.tag + "/";
  // Release file names carry the system and architecture, or no platform takes them.
  const std::string stem = app + "-" + v + "-windows-x64";
  // The installer comes first and tagged() relies on that when it cuts the list to one file. The
  // digests are filler of 64 characters, the length of a SHA-256 in hex, and differ so that the
  // two files can be told apart.
  r.assets.push_back({stem + ".msi", size, base + stem + ".msi", std::string(64, 'a')});
  r.assets.push_back({stem + ".zip", size, base + stem + ".zip", std::string(64, 'b')});
  return r;
}

// The answer of a check that found a release, marked as coming from the feed. Scenarios that need
// GitHub as the source either build the event themselves or change the source afterwards, as
// hold() does.
Event latest(const std::string& app, const std::string& v, std::int64_t age_days, std::uint64_t size = 60 * MB) {
  return Event::Latest{app, LatestRelease::Found{app_release(app, v, age_days, size)}, protocol::AnswerSource::Feed};
}

Event installed(const std::string& app, std::optional<std::string> v) {
  // An Installed event without a value is how a scenario says that the app is not on the machine;
  // no location or version goes with it.
  if (!v) return Event::Installed{app, std::nullopt};
  status::Installed i;
  i.location = "C:\\Users\\Ana\\AppData\\Local\\Programs\\" + app;
  i.version = version::parse(*v);
  return Event::Installed{app, i};
}

// The four apps in four states: up to date, an update, not installed, no release yet.
std::vector<Step> four_apps() {
  // Everything is due at 0, so the window shows the finished check from the start. Benlo is the
  // one with an update, 2.0.1 installed against 2.1.0. CheckFinished has to stay last: checking()
  // drops the last step, hold() overwrites it and pinned() inserts just before it.
  return {
      {0, Event::CheckStarted{}},
      {0, installed("orvo", "1.4.0")},
      {0, installed("benlo", "2.0.1")},
      {0, installed("castren", std::nullopt)},
      {0, installed("wefta", std::nullopt)},
      {0, latest("orvo", "1.4.0", 3)},
      {0, latest("benlo", "2.1.0", 1)},
      {0, latest("castren", "3.0.0", 12)},
      {0, Event::Latest{"wefta", LatestRelease::NoRelease{}, protocol::AnswerSource::Feed}},
      {0, Event::CheckFinished{START_TIME, std::nullopt, protocol::AnswerKind::Feed}},
  };
}

// Appends without sorting, so the added steps follow those of the base. The base is taken by value
// because it is extended and returned; a caller's own list stays untouched.
std::vector<Step> with(std::vector<Step> base, const std::vector<Step>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

std::vector<Step> download() {
  std::vector<Step> steps = four_apps();
  const std::uint64_t total = 60 * MB;
  // Benlo's update downloads over two seconds; Castren's install lost its connection.
  for (int i = 0; i <= 8; ++i) {
    // Nine steps, a quarter of a second apart, from 0 to 2 seconds. Multiplying before dividing
    // keeps the integer fraction exact: i = 0 gives 60 MB * 2 / 16 = 7.5 MB and i = 8 gives 37.5
    // MB. The bar thus stops at 62.5 percent, and no Finished event follows, so the download stays
    // under way.
    steps.push_back({0.25 * i, Event::Progress{"benlo", JobPhase::Downloading{total * std::uint64_t(i + 2) / 16, total}}});
  }
  // Stands at 12 of 60 MB, a fifth of the way, and no later step moves it on.
  steps.push_back({0, Event::Progress{"castren", JobPhase::Reconnecting{12 * MB, total}}});
  return steps;
}

std::vector<Step> failed_check() {
  std::vector<Step> steps{{0, Event::CheckStarted{}}};
  for (const char* app : {"orvo", "benlo", "castren", "wefta"}) {
    // Only Orvo is installed here. The name is turned into a std::string because comparing two
    // char pointers would compare addresses, and the optional is spelled out because a string and
    // nullopt have no common type for the conditional.
    steps.push_back({0, installed(app, std::string(app) == "orvo" ? std::optional<std::string>("1.4.0") : std::nullopt)});
    steps.push_back({0.2, Event::Latest{app,
                                        LatestRelease::Failed{"couldn't reach the release feed: operation timed out after "
                                                              "30000 milliseconds"},
                                        protocol::AnswerSource::GitHub}});
  }
  // The second time is when GitHub may be asked again, 3600 seconds after the scenario's start.
  steps.push_back({0.2, Event::CheckFinished{START_TIME, START_TIME + 3600, protocol::AnswerKind::Held}});
  return steps;
}

// News and alerts travel in one event but in separate lists, the news first and the alerts second.
// The list a notice is put in decides which of the two it is; the notice itself is filled in the
// same way.
std::vector<Step> notices() {
  zelvanor_launcher_core::feed::Notice news;
  news.created_at = START_TIME - 2 * DAY;
  news.id = "2025-12-13-templates";
  news.title = "New templates for Orvo";
  news.body = "Twelve new letter and report templates arrive with Orvo 1.4.";
  news.link = "https://zelvanor.org/news/templates";
  zelvanor_launcher_core::feed::Notice alert;
  alert.created_at = START_TIME - 3600;
  alert.id = "2025-12-15-benlo-2.0.0";
  alert.title = "Benlo 2.0.0 can lose unsaved sheets";
  alert.body = "Update to 2.1.0, which fixes it.";
  return with(four_apps(), {{0, Event::Notices{{news}, {alert}}}});
}

// Two announcements, the first with a body that wraps over several lines.
std::vector<Step> announcements() {
  zelvanor_launcher_core::feed::Notice move;
  move.created_at = START_TIME - DAY;
  move.id = "2025-12-14-mirror-move";
  move.title = "The download mirror moves next week";
  move.body = "Installs and updates keep working through the change. A launcher older than 0.12 cannot follow "
              "the move by itself: update it by hand before Monday, or download the new launcher from the "
              "website afterwards.";
  move.link = "https://zelvanor.org/news/mirror-move";
  zelvanor_launcher_core::feed::Notice news;
  news.created_at = START_TIME - 2 * DAY;
  news.id = "2025-12-13-templates";
  news.title = "New templates for Orvo";
  news.body = "Twelve new letter and report templates arrive with Orvo 1.4.";
  // Both notices go in the first list and the alert list stays empty, the reverse of alert(). The
  // second notice has no link, so the two also differ in that.
  return with(four_apps(), {{0, Event::Notices{{move, news}, {}}}});
}

// Takes its files from app_release() and then replaces the tag, title and page, since the
// launcher's releases are tagged by version alone, "v0.15.0", without the app's name in front. An
// age of 0 days puts its publication at START_TIME.
release::Release launcher_offer() {
  release::Release r = app_release("zelvanor-launcher", "0.15.0", 0, 18 * MB);
  r.tag = "v0.15.0";
  r.name = "Zelvanor Launcher 0.15.0";
  r.html_url = "https://github.com/quenz/zelvanor-launcher/releases/tag/v0.15.0";
  return r;
}

std::vector<Step> launcher_release() { return with(four_apps(), {{0, Event::LauncherRelease{launcher_offer()}}}); }

// The launcher's own update downloading: its progress takes the offer's place, in the banner.
std::vector<Step> launcher_updating() {
  // The offer comes at 0 and the progress a tenth of a second later, so the banner has an offer to
  // replace. It stays at 14 of 38 MB, a little over a third.
  return with(launcher_release(), {{0.1, Event::Progress{"zelvanor-launcher", JobPhase::Downloading{14 * MB, 38 * MB}}}});
}

using zelvanor_launcher_ui::app::preview::DialogKind;
using zelvanor_launcher_ui::app::preview::Opening;

// Dialogs that belong to no app, such as the settings, leave both strings empty; a folder is
// passed only where the install dialog is to show a given one.
Opening opening(DialogKind kind, std::string app = {}, std::string folder = {}) {
  return {kind, std::move(app), std::move(folder)};
}

// The four apps, Castren's latest release with notes of some length.
std::vector<Step> with_notes() {
  // The same version and age as in four_apps(), so only the notes, the size and the source differ.
  // The event is appended after the list's own answer for Castren, which stays in place.
  release::Release r = app_release("castren", "3.0.0", 12, 96 * MB);
  r.notes =
      "## What's new\n\n"
      "- Slide masters can be shared between decks.\n"
      "- Presenter view shows the next two slides.\n"
      "- Exports to PDF keep speaker notes on their own pages.\n\n"
      "## Fixes\n\n"
      "- Charts pasted from Benlo keep their colours.\n"
      "- Undo after a slide was moved no longer skips a step.\n\n"
      "See [the release page](https://github.com/quenz/castren/releases/tag/castren-v3.0.0) for the files.";
  return with(four_apps(), {{0, Event::Latest{"castren", LatestRelease::Found{r}, protocol::AnswerSource::GitHub}}});
}

// Castren's notes long enough to scroll.
std::vector<Step> with_long_notes() {
  release::Release r = app_release("castren", "3.0.0", 12, 96 * MB);
  r.notes = "## What's new\n\n";
  // Forty bullets, numbered from 1 to 40. The count only has to exceed what the notes dialog can
  // show at once.
  for (int i = 1; i <= 40; ++i) r.notes += "- Change " + std::to_string(i) + " that the release brings with it.\n";
  return with(four_apps(), {{0, Event::Latest{"castren", LatestRelease::Found{r}, protocol::AnswerSource::GitHub}}});
}

std::vector<Step> replace_prompt() {
  // The scenario's entry opens no dialog of its own: this event is what brings up the question.
  return with(four_apps(), {{0, Event::ConfirmReplace{"wefta", "C:\\Users\\Ana\\AppData\\Local\\Programs\\Wefta"}}});
}

std::vector<Step> alert() {
  zelvanor_launcher_core::feed::Notice a;
  a.created_at = START_TIME - 1800;
  a.id = "2025-12-15-orvo-macros";
  a.title = "Orvo 1.3 runs macros from untrusted files";
  a.body = "Documents from the internet could run their macros without asking. Orvo 1.4.0 asks first again; "
           "update before opening documents you were sent.";
  a.link = "https://zelvanor.org/news/orvo-macros";
  return with(four_apps(), {{0, Event::Notices{{}, {a}}}});
}

// A check that never ends in the scenario's time: the spinner and "Checking for updates…".
std::vector<Step> checking() {
  std::vector<Step> steps = four_apps();
  // Takes off CheckFinished, the last step of four_apps(). CheckStarted then has no counterpart,
  // while the answers for the apps have already arrived.
  steps.pop_back();
  return steps;
}

// The four apps, with GitHub held back for the next 25 minutes after the check.
std::vector<Step> hold() {
  std::vector<Step> steps = four_apps();
  // Replaces the closing step, so the check ends once, now with a hold of 25 * 60 = 1500 seconds.
  steps.back() = {0, Event::CheckFinished{START_TIME, START_TIME + 25 * 60, protocol::AnswerKind::Api}};
  for (Step& s : steps) {
    // Orvo's answer keeps the feed as its source and the other three become GitHub's, including
    // the one for Wefta, which has no release. get_if gives null for other kinds of event, so the
    // null test must come before the app is read.
    if (auto* l = s.event.get_if<Event::Latest>(); l && l->app != "orvo") l->source = protocol::AnswerSource::GitHub;
  }
  return steps;
}

// Two toasts: an update that went through and an install that failed.
std::vector<Step> toasts() {
  return with(four_apps(), {
                               {0.3, Event::Finished{"benlo", base::Result<std::string>(
                                                                  std::string("Benlo 2.1.0 installed"))}},
                               {0.4, Event::Finished{"castren", base::fail(
                                                                    "couldn't install Castren: the download's "
                                                                    "checksum did not match")}},
                           });
}

// A release tagged as GitHub tags them ("v1.4.0"), with a Windows installer that carries its
// digest, or only a checksum list beside it, or neither.
enum class Sums { Digest, List, None };
release::Release tagged(const std::string& v, std::int64_t age_days, Sums sums = Sums::Digest) {
  release::Release r = app_release("orvo", v, age_days, 58 * MB);
  r.tag = "v" + v;
  r.name = "Orvo " + v;
  // A version that cannot be parsed counts as a prerelease, as does one with a prerelease part:
  // "1.5.0-nightly.20251214" is one, "1.4.0" is not. The null test comes first because the second
  // half reads through the version.
  r.prerelease = !r.version || !r.version->pre.empty();
  // Leaves just the .msi, which app_release() puts first.
  r.assets.resize(1);
  // List and None both lose the digest on the installer; List then gains a checksum file, which
  // carries no digest of its own.
  if (sums != Sums::Digest) r.assets[0].sha256.reset();
  if (sums == Sums::List) r.assets.push_back({"SHA256SUMS.txt", 180, "https://github.com/quenz/zelvanor/sums", std::nullopt});
  return r;
}

// Orvo's release list for its version dialog: a nightly, the installed latest release, two older
// ones (one verified by a checksum list) and one that nothing verifies, which is not offered.
std::vector<Step> orvo_versions() {
  std::vector<Step> steps = four_apps();
  // Swaps Orvo's answer for one tagged "v1.4.0", the form used in the list below, so that the
  // latest release and its entry in the list share a tag. With the "orvo-v1.4.0" of app_release()
  // they would differ.
  for (Step& s : steps) {
    if (auto* l = s.event.get_if<Event::Latest>(); l && l->app == "orvo") {
      l->latest = LatestRelease::Found{tagged("1.4.0", 3)};
    }
  }
  steps.push_back({0, Event::Versions{"orvo", std::vector<release::Release>{
                                                  tagged("1.5.0-nightly.20251214", 1),
                                                  tagged("1.4.0", 3),
                                                  tagged("1.3.2", 40, Sums::List),
                                                  tagged("1.3.0", 75),
                                                  tagged("1.2.0", 130, Sums::None),
                                                  tagged("1.1.0", 200),
                                              }}});
  return steps;
}

// Orvo's portable copy at 1.4.0, pinned to 1.3.0, which the check has reported as its release:
// the version choice over a copy the backend cannot take back.
Scenario versions_older() {
  std::vector<Step> steps = orvo_versions();
  for (Step& s : steps) {
    if (auto* l = s.event.get_if<Event::Latest>(); l && l->app == "orvo") {
      // Only the latest answer changes. The installed version stays 1.4.0 and the release list
      // still holds the newer releases, so the copy is ahead of the release it is pinned to.
      l->latest = LatestRelease::Found{tagged("1.3.0", 75)};
    }
  }
  Scenario s{"versions-older", "Orvo's portable copy pinned to an older release, its version choice open", steps};
  s.dialog = opening(DialogKind::Versions, "orvo");
  s.setup = [](zelvanor_launcher_ui::settings::Settings& settings) {
    // The pin names a tag, not a version, so it has to be spelled as tagged() spells it. The
    // lambda captures nothing, which lets it convert to the plain function pointer that Scenario
    // holds.
    settings.versions["orvo"] = protocol::VersionTrack::Pinned{"v1.3.0"};
  };
  return s;
}

Scenario versions_open() {
  Scenario s{"versions", "Orvo's version choice with its release list open", orvo_versions()};
  s.dialog = opening(DialogKind::Versions, "orvo");
  // The id is derived from the combo id of the same app as the dialog above, so the two names must
  // agree for the popup to belong to the drop-down on show.
  s.popup = tovik_ui::combo::popup_id(zelvanor_launcher_ui::versions::combo_id("orvo"));
  return s;
}

// The name and the text are views that the Scenario keeps, so they must outlive it; string
// literals do.
Scenario settings_open(std::string_view name, std::string_view about, zelvanor_launcher_core::platform::Os os) {
  Scenario s{name, about, four_apps()};
  s.dialog = opening(DialogKind::Settings);
  s.os = os;
  return s;
}

void table_view(zelvanor_launcher_ui::settings::Settings& s) { s.view = zelvanor_launcher_ui::settings::ViewMode::Table; }

// Spelled with the app's name in front, as app_release() tags its releases, because pinned()
// builds its list with that helper; versions_older() needs the shorter "v1.3.0".
void pin_orvo(zelvanor_launcher_ui::settings::Settings& s) { s.versions["orvo"] = protocol::VersionTrack::Pinned{"orvo-v1.3.0"}; }

// Orvo pinned to 1.3.0 and installed at it, while 1.4.0 is the stable release: the cards and the
// table say how far behind it is.
std::vector<Step> pinned() {
  std::vector<Step> steps = four_apps();
  for (Step& s : steps) {
    // Assigning the event destroys the value that i points to, so i is not used after it. The next
    // test looks the event up afresh.
    if (auto* i = s.event.get_if<Event::Installed>(); i && i->app == "orvo") s.event = installed("orvo", "1.3.0");
    if (auto* l = s.event.get_if<Event::Latest>(); l && l->app == "orvo") s.event = latest("orvo", "1.3.0", 40);
  }
  // Goes in before CheckFinished, so the release list is known when the check ends. It is the only
  // event here that mentions 1.4.0 for Orvo, since the installed and latest versions are both
  // 1.3.0.
  steps.insert(steps.end() - 1, {0, Event::Versions{"orvo", base::Result<std::vector<release::Release>>(
                                                                std::vector{app_release("orvo", "1.4.0", 3, 60 * MB),
                                                                            app_release("orvo", "1.3.0", 40, 58 * MB)})}});
  return steps;
}

// Orvo at a nightly build whose version text is longer than the table's version column.
std::vector<Step> long_cells() {
  std::vector<Step> steps = four_apps();
  for (Step& s : steps) {
    if (auto* i = s.event.get_if<Event::Installed>(); i && i->app == "orvo") {
      // Only the installed version changes; the latest release stays 1.4.0, lower than this
      // prerelease of 1.5.0.
      s.event = installed("orvo", "1.5.0-nightly.20251214.4821+g3f9a2c1");
    }
  }
  return steps;
}

Scenario with_setup(std::string_view name, std::string_view about, std::vector<Step> steps,
                    void (*setup)(zelvanor_launcher_ui::settings::Settings&)) {
  Scenario s{name, about, std::move(steps)};
  s.setup = setup;
  return s;
}

}  // namespace

std::vector<Scenario> scenarios() {
  // The entries are filled by position: name, text, steps, size, dialog, can_install. Earlier
  // fields that keep their default are therefore written as std::nullopt, and a new field of
  // Scenario belongs at its end, or these entries would shift. Scenarios that set a later field
  // are built by helper functions instead. Some entries share their steps, such as "apps" and
  // "cards".
  return {
      {"empty", "nothing known yet: the window as it first opens", {}},
      {"apps", "four apps: up to date, an update, not installed, no release yet", four_apps()},
      {"download", "the four apps, an update downloading and an install reconnecting", download()},
      {"cards", "the four apps as cards: two installed, one to install, one with no release", four_apps()},
      {"downloading", "an update downloading with a moving bar, an install reconnecting", download()},
      {"cannot-install", "the four apps where the backend cannot install: browser downloads", four_apps(), std::nullopt, std::nullopt, false},
      {"failed-check", "a check whose every answer failed, GitHub held back for an hour", failed_check()},
      {"notices", "the four apps with an announcement and an alert", notices()},
      {"launcher-release", "the four apps and a newer launcher", launcher_release()},
      {"launcher-updating", "the launcher's own update downloading, in the banner", launcher_updating()},
      {"checking", "the four apps while a check runs", checking()},
      {"hold", "the four apps, GitHub held back for 25 minutes", hold()},
      {"toasts", "the four apps, an update done and an install failed", toasts()},
      {"narrow", "the four apps in a window below the toolbar's break", four_apps(), tovik_window::Vec2{720, 560}},
      {"dialog-install", "the install dialog of an app not installed yet", four_apps(), std::nullopt,
       opening(DialogKind::Install, "castren")},
      {"dialog-install-cjk", "the install dialog in English with a folder named in Chinese and Japanese", four_apps(),
       std::nullopt, opening(DialogKind::Install, "castren", "D:\\\u6587\u66f8\\\u30a2\u30d7\u30ea")},
      {"dialog-install-cjk-mixed", "the install dialog in English with a folder named in Japanese, simplified Chinese and Korean",
       four_apps(), std::nullopt,
       opening(DialogKind::Install, "castren", "D:\\\u30a2\u30d7\u30ea\\\u8fd9\u4e2a\u8f6f\u4ef6\\\ud55c\uad6d\uc5b4\ud3f4\ub354")},
      {"dialog-uninstall", "the uninstall confirmation of an installed app", four_apps(), std::nullopt,
       opening(DialogKind::Uninstall, "orvo")},
      {"dialog-replace", "the backend asks before overwriting a folder it did not install", replace_prompt()},
      {"dialog-notes", "the release notes of Castren's latest release", with_notes(), std::nullopt,
       opening(DialogKind::Notes, "castren")},
      {"launcher-update", "the offer of a newer launcher", launcher_release(), std::nullopt,
       opening(DialogKind::LauncherUpdate)},
      {"alert", "a feed alert over the window", alert()},
      {"announcements", "two announcements, the first with a body over several lines", announcements()},
      {"dialog-notes-long", "Castren's release notes, long enough to scroll", with_long_notes(), std::nullopt,
       opening(DialogKind::Notes, "castren")},
      versions_open(),
      versions_older(),
      settings_open("settings", "the settings dialog (two columns at 1120 wide, one at 800)",
                    zelvanor_launcher_core::platform::Os::Windows),
      settings_open("settings-linux", "the settings dialog on Linux: its package formats and install notes",
                    zelvanor_launcher_core::platform::Os::Linux),
      with_setup("table", "the four apps as a table, an update downloading", download(), table_view),
      with_setup("pinned", "Orvo pinned to an older version than the latest", pinned(), pin_orvo),
      with_setup("long-cells", "the four apps as a table, Orvo's version longer than its column", long_cells(), table_view),
  };
}

std::optional<Scenario> scenario(std::string_view name) {
  // Builds the whole list for each lookup and matches the name exactly, case included. The loop
  // keeps the temporary list alive while it runs, and the match can be moved out because the list
  // is discarded on return.
  for (Scenario& s : scenarios()) {
    if (s.name == name) return std::move(s);
  }
  // An unknown name gives an empty optional, which the caller has to test for.
  return std::nullopt;
}

}  // namespace window_preview
