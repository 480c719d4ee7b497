/*
 * Checks the model behind the app list without drawing anything. Backend events are applied to a
 * set of rows, one for each suite app, and each row then works out its status, its label and
 * whether the release has a download for this system. A status finally becomes a text and a tone,
 * which a running job, a paused download or a failed check can override. The helpers below build
 * the releases, install records and events that the tests feed in. Texts are compared in English,
 * so a test that switches the language has to switch it back.
 */
#include <gtest/gtest.h>

#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/model.hpp"

namespace model = zelvanor_launcher_ui::model;
namespace core = zelvanor_launcher_core;
namespace i18n = zelvanor_launcher_ui::i18n;
using core::platform::Arch;
using core::platform::Os;
using core::platform::Platform;
using core::protocol::Event;
using core::protocol::JobPhase;
using core::protocol::LatestRelease;
using core::status::AppStatus;
using model::AppEntry;
using model::Tone;

namespace {

constexpr Platform WINDOWS{Os::Windows, Arch::X64};

// The tag carries a leading "v" that the version lacks. The file names matter most here, since
// has_download decides by them; an empty list makes a release that exists but offers nothing to
// download.
core::release::Release release(std::string version, std::vector<std::string> files) {
  core::release::Release r;
  r.tag = "v" + version;
  r.version = core::version::parse(version);
  for (auto& f : files) r.assets.push_back({f, 1, "https://github.com/quenz/zelvanor/releases/download/x/" + f, {}});
  return r;
}

// Without a version the record still counts as an installed copy, just one whose version isn't
// known.
core::status::Installed installed(std::optional<std::string> version) {
  core::status::Installed i;
  i.location = "C:\\Apps\\Orvo";
  if (version) i.version = core::version::parse(*version);
  return i;
}

Event latest(std::string app, LatestRelease l, core::protocol::AnswerSource source = core::protocol::AnswerSource::GitHub) {
  return Event::Latest{std::move(app), std::move(l), source};
}

TEST(AppRows, OnePerSuiteAppInCatalogOrderAllEmpty) {
  const auto rows = model::rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].app->id, "orvo");
  EXPECT_EQ(rows[3].app->id, "wefta");
  for (const AppEntry& r : rows) {
    // One check for all the optional parts and flags: a single one set on a fresh row makes the
    // whole expression true.
    EXPECT_FALSE(r.latest || r.latest_source || r.job || r.installed || r.partial || r.detected || r.download_kept);
  }
}

// Rows sit in catalog order, so index 0 is orvo, 1 benlo, 2 castren and 3 wefta. apply returns the
// row it changed, or null, together with the phase of a job that the event ended.
TEST(AppRows, EventsChangeOnlyTheirRow) {
  auto rows = model::rows();
  const auto found = LatestRelease::Found{release("1.2.0", {"orvo-1.2.0-windows-x64.msi"})};

  EXPECT_EQ(model::apply(rows, latest("orvo", found)).row, &rows[0]);
  EXPECT_EQ(rows[0].latest_source, core::protocol::AnswerSource::GitHub);
  // A failure keeps a found release (and its source); after no release or on a fresh row it replaces.
  model::apply(rows, latest("orvo", LatestRelease::Failed{"offline"}, core::protocol::AnswerSource::Feed));
  EXPECT_TRUE(rows[0].latest->is<LatestRelease::Found>());
  // The failure came from the feed, yet the source still says GitHub: answer and source are
  // replaced together or not at all, so the source always belongs to the answer shown.
  EXPECT_EQ(rows[0].latest_source, core::protocol::AnswerSource::GitHub);
  model::apply(rows, latest("benlo", LatestRelease::NoRelease{}));
  model::apply(rows, latest("benlo", LatestRelease::Failed{"offline"}, core::protocol::AnswerSource::Feed));
  EXPECT_TRUE(rows[1].latest->is<LatestRelease::Failed>());
  EXPECT_EQ(rows[1].latest_source, core::protocol::AnswerSource::Feed);
  model::apply(rows, latest("castren", LatestRelease::Failed{"offline"}));
  EXPECT_TRUE(rows[2].latest->is<LatestRelease::Failed>());

  // An absent install record still marks the row detected.
  model::apply(rows, Event::Installed{"wefta", std::nullopt});
  EXPECT_TRUE(rows[3].detected);
  EXPECT_FALSE(rows[3].installed);

  // A progress event is enough to give a row its job; no separate start event is needed.
  model::apply(rows, Event::Progress{"wefta", JobPhase::Verifying{}});
  EXPECT_TRUE(rows[3].job);
  // The end of a job reports the phase it ended in.
  const auto ended = model::apply(rows, Event::Finished{"wefta", base::Result<std::string>(std::string("done"))});
  EXPECT_FALSE(rows[3].job);
  EXPECT_EQ(ended.ended_job, JobPhase{JobPhase::Verifying{}});
  // The first end has already cleared the job, so a repeated one finds no phase to report.
  EXPECT_FALSE(model::apply(rows, Event::Finished{"wefta", base::Result<std::string>(std::string("again"))}).ended_job);
  model::apply(rows, Event::Partial{"wefta", core::protocol::PartialDownload{10, 100}});
  EXPECT_EQ(rows[3].partial, (core::protocol::PartialDownload{10, 100}));
  model::apply(rows, Event::DownloadKept{"wefta", true});
  EXPECT_TRUE(rows[3].download_kept);

  // An unknown app id is ignored rather than given a new row, and callers must be ready for a null
  // row.
  EXPECT_EQ(model::apply(rows, Event::Installed{"nope", std::nullopt}).row, nullptr);
  EXPECT_EQ(model::apply(rows, Event::CheckStarted{}).row, nullptr);
  // Events that name an app but are not row events leave the rows alone.
  EXPECT_EQ(model::apply(rows, Event::ConfirmReplace{"orvo", "C:\\x"}).row, nullptr);
}

// When the backend can install, an undetected row stays at Checking, because an install record may
// still arrive and change the answer. When it can't, the release alone decides and detection isn't
// waited for.
TEST(AppRows, StatusWaitsForDetectionOnlyWhenTheBackendInstalls) {
  AppEntry row(*core::catalog::TovikApp::by_id("orvo"));
  row.latest = LatestRelease::Found{release("1.2.0", {"orvo-1.2.0-windows-x64.msi"})};
  EXPECT_EQ(row.status(true, WINDOWS), AppStatus::Checking);
  EXPECT_EQ(row.status(false, WINDOWS), AppStatus::Available);
  row.detected = true;
  EXPECT_EQ(row.status(true, WINDOWS), AppStatus::Available);
  // With no known platform no file can match, so even a detected row with a found release is not
  // available here.
  EXPECT_EQ(row.status(true, std::nullopt), AppStatus::NotAvailableHere);
  row.latest.reset();
  EXPECT_EQ(row.status(true, WINDOWS), AppStatus::Checking);  // detected, but no answer yet
  row.installed = installed("1.1.0");
  // The release has no files at all, yet 1.1.0 against 1.2.0 still reads as an update: for an
  // installed app the comparison of versions decides, not the presence of a download.
  row.latest = LatestRelease::Found{release("1.2.0", {})};
  EXPECT_EQ(row.status(true, WINDOWS), AppStatus::UpdateAvailable);
}

// A file counts only if its name fits the row's app and a package kind of the host system. The
// benlo installer is refused for an orvo row although it fits Windows, and without a host nothing
// fits.
TEST(AppRows, HasDownloadByTheSystemsPackageKinds) {
  struct Case {
    std::vector<std::string> files;
    std::optional<Platform> host;
    bool expected;
  };
  const Case cases[] = {
      {{"orvo-1.2.0-windows-x64.msi"}, WINDOWS, true},
      {{"orvo-1.2.0-windows-x64-portable.zip"}, WINDOWS, true},
      {{"orvo-1.2.0-linux-x86_64.deb"}, WINDOWS, false},
      {{"orvo-1.2.0-linux-x86_64.deb"}, Platform{Os::Linux, Arch::X64}, true},
      {{"orvo-1.2.0-linux-x86_64.tar.gz"}, Platform{Os::Linux, Arch::X64}, true},
      {{"orvo-1.2.0-freebsd-x86_64.tar.gz"}, Platform{Os::FreeBsd, Arch::X64}, true},
      // The suite apps have no macOS value, so disk images are never considered.
      {{"orvo-1.2.0-macos-universal.dmg"}, Platform{Os::MacOs, Arch::Arm64}, false},
      {{"benlo-1.2.0-windows-x64.msi"}, WINDOWS, false},
      {{"orvo-1.2.0-windows-x64.msi"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0]);
    AppEntry row(*core::catalog::TovikApp::by_id("orvo"));
    row.latest = LatestRelease::Found{release("1.2.0", c.files)};
    EXPECT_EQ(row.has_download(c.host), c.expected);
  }
  AppEntry none(*core::catalog::TovikApp::by_id("orvo"));
  none.latest = LatestRelease::NoRelease{};
  EXPECT_FALSE(none.has_download(WINDOWS));

  // A copy of the catalog entry with a macOS package filled in: disk images are then the one kind
  // considered, so the refusal of the .dmg above comes from the missing catalog value and not from
  // the file's name.
  core::catalog::TovikApp mac_app = *core::catalog::TovikApp::by_id("orvo");
  mac_app.mac_package = "Orvo.app";
  EXPECT_EQ(model::os_kinds(mac_app, Os::MacOs), std::vector{core::platform::PackageKind::Dmg});
}

// The copies the backend can take back to an older release, as its version rule has them.
TEST(AppRows, GoingBackOnlyOverInstallerCopiesDiskImagesAndOwnAppImages) {
  using core::status::InstallOrigin;
  struct Case {
    InstallOrigin origin;
    Os os;
    bool back;
  };
  for (const Case& c : std::vector<Case>{
           {InstallOrigin::WindowsInstaller, Os::Windows, true},
           {InstallOrigin::Launcher, Os::Windows, false},  // a portable folder
           {InstallOrigin::SystemBinary, Os::Windows, false},
           {InstallOrigin::ApplicationsFolder, Os::MacOs, true},
           {InstallOrigin::Launcher, Os::Linux, true},  // an AppImage of the launcher's
           {InstallOrigin::AppImage, Os::Linux, false},
           {InstallOrigin::Deb, Os::Linux, false},
           {InstallOrigin::Flatpak, Os::Linux, false},
       }) {
    core::status::Installed i;
    i.origin = c.origin;
    EXPECT_EQ(model::can_go_back(i, c.os), c.back) << core::status::origin_name(c.origin) << " " << int(c.os);
  }
}

// Three outcomes: no label when nothing is installed, the plain word when the version is unknown,
// and otherwise the full version with its pre-release and build parts kept.
TEST(AppRows, InstalledLabel) {
  AppEntry row(*core::catalog::TovikApp::by_id("orvo"));
  EXPECT_EQ(row.installed_label(), std::nullopt);
  row.installed = installed(std::nullopt);
  EXPECT_EQ(row.installed_label(), "Installed");
  row.installed = installed("2.0.0-beta.1+build.7");
  EXPECT_EQ(row.installed_label(), "2.0.0-beta.1+build.7");
}

// Available is tried with both values of can_install, because its text promises an install only
// when the backend can do one; the tone stays the same.
TEST(StatusTexts, OneTextAndToneEachStatus) {
  struct Case {
    AppStatus status;
    bool can_install;
    std::string text;
    Tone tone;
  };
  const Case cases[] = {
      {AppStatus::Checking, true, "Checking…", Tone::Faint},
      {AppStatus::Available, true, "Available to install", Tone::Accent},
      {AppStatus::Available, false, "Available", Tone::Accent},
      {AppStatus::UpToDate, true, "Installed · up to date", Tone::Good},
      {AppStatus::UpdateAvailable, true, "Update available", Tone::Warn},
      {AppStatus::Installed, true, "Installed", Tone::Muted},
      {AppStatus::NotAvailableHere, true, "Not available here", Tone::Faint},
      {AppStatus::ComingSoon, false, "Coming soon", Tone::Faint},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model::status_text(c.status, c.can_install), (model::StatusText{c.text, c.tone}));
  }
}

// The order is: a downloading or reconnecting job, then a paused download, then a failed check,
// then the plain status. So a row with a partial download and a failed check says "Download
// paused", not "Offline". The status still picks the wording: an installed app is "Updating…"
// where a new one is "Downloading…".
TEST(StatusTexts, JobAndPausedDownloadComeFirst) {
  using PD = core::protocol::PartialDownload;
  struct Case {
    std::optional<JobPhase> job;
    std::optional<PD> partial;
    AppStatus status;
    std::string text;
    Tone tone;
    // Defaulted so that only the cases about a failed check have to name an answer.
    std::optional<LatestRelease> latest = std::nullopt;
  };
  const LatestRelease failed = LatestRelease::Failed{"the local mirror didn't answer"};
  const Case cases[] = {
      {JobPhase::Downloading{1, 2}, {}, AppStatus::UpdateAvailable, "Updating…", Tone::Accent},
      {JobPhase::Downloading{1, 2}, {}, AppStatus::Installed, "Updating…", Tone::Accent},
      {JobPhase::Downloading{1, 2}, PD{1, 2}, AppStatus::Available, "Downloading…", Tone::Accent},
      {JobPhase::Reconnecting{1, 2}, {}, AppStatus::UpToDate, "Reconnecting…", Tone::Warn},
      {JobPhase::Reconnecting{1, 2}, {}, AppStatus::Available, "Reconnecting…", Tone::Warn},
      // Other phases show the plain status, a recorded partial download notwithstanding.
      {JobPhase::Verifying{}, PD{1, 2}, AppStatus::Available, "Available to install", Tone::Accent},
      {JobPhase::Removing{}, {}, AppStatus::UpToDate, "Installed · up to date", Tone::Good},
      {std::nullopt, PD{1, 2}, AppStatus::UpdateAvailable, "Update paused", Tone::Warn},
      {std::nullopt, PD{1, 2}, AppStatus::NotAvailableHere, "Download paused", Tone::Warn},
      {std::nullopt, {}, AppStatus::ComingSoon, "Coming soon", Tone::Faint},
      // A failed check says so; nothing for this system is another matter.
      {std::nullopt, {}, AppStatus::NotAvailableHere, "Offline", Tone::Warn, failed},
      {std::nullopt, {}, AppStatus::NotAvailableHere, "Not available here", Tone::Faint},
      {std::nullopt, PD{1, 2}, AppStatus::NotAvailableHere, "Download paused", Tone::Warn, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AppEntry row(*core::catalog::TovikApp::by_id("orvo"));
    row.job = c.job;
    row.partial = c.partial;
    row.latest = c.latest;
    // The status is handed in rather than worked out from the row, so each pairing of status, job
    // and answer can be tried, even ones a real row might not reach.
    EXPECT_EQ(model::entry_status_text(row, c.status, true), (model::StatusText{c.text, c.tone}));
  }
}

TEST(StatusTexts, AreLookedUpInTheCurrentLanguage) {
  i18n::set_current(*i18n::Lang::from_code("de"));
  const auto text = model::status_text(AppStatus::UpdateAvailable, true).text;
  // The language is shared state, so English is restored before the checks; the English texts
  // compared in other tests depend on it.
  i18n::set_current(i18n::Lang::english());
  // Asks only that the text differs from the English one, so rewording the translation doesn't
  // break this test.
  EXPECT_NE(text, "Update available");
  EXPECT_FALSE(text.empty());
}

}  // namespace
