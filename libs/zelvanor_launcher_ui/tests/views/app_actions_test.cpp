// An app's action row: the primary control by state, the widths, the captions, and what each
// click queues, through the cards of a headless window.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>

#include "testsupport/testsupport.hpp"
#include "app/window_rig.hpp"
#include "views/available.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "versions/versions_internal.hpp"

namespace app_test {
namespace {

using views::PrimaryAction;
using core::status::AppStatus;

// Looks only at the one node that w.node gives for the label. A missing node and a node with
// another role both come back false, so the tests can also use it to assert that a button is
// absent.
bool has_button(const Window& w, std::string_view label) {
  const auto n = w.node(label);
  return n && n->role == tovik_window::Role::Button;
}

// The unit follows from the byte count before any rounding: MIB - 1 is just under 1024 KB and
// reads "1024 KB", not "1 MB". Zero bytes still read "1 KB", 1536 bytes are 1.5 KB and read "2
// KB", 12.3 MB lose their fraction, and the GB cases keep one decimal.
TEST(AppActions, SizeText) {
  const std::uint64_t MIB = 1024 * 1024;
  for (const auto& [bytes, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, "1 KB"}, {1536, "2 KB"}, {MIB - 1, "1024 KB"}, {MIB, "1 MB"}, {12 * MIB + 3 * MIB / 10, "12 MB"},
           {1024 * MIB, "1.0 GB"}, {1536 * MIB, "1.5 GB"}}) {
    EXPECT_EQ(views::size_text(bytes), text) << bytes;
  }
  // A total of 0 stands for an unknown size, so the "of" part is dropped instead of printing a
  // zero total.
  EXPECT_EQ(views::progress_text(MIB, 0), "1 MB");
  EXPECT_EQ(views::progress_text(MIB, 340 * MIB), "1 MB of 340 MB");
}

// The desktop's file chooser sets the process locale from the environment; a decimal comma must
// not reach the sizes. A machine with no such locale installed gets a German one built from the
// system's locale sources into a folder of the test's own.
TEST(AppActions, SizeTextIgnoresTheNumericLocale) {
  // With a null pointer setlocale only asks for the current name. The name is copied into a string
  // at once, because later setlocale calls may overwrite the buffer it points to.
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  // This does more than test: the first name that setlocale accepts stays in force as LC_NUMERIC.
  // A refused name changes nothing, so when the lambda returns false the locale is as it was.
  const auto pick_comma = [] {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    }
    return false;
  };
  testsupport::TempDir built("zl-locale");
  testsupport::Env env;
  bool comma = pick_comma();
  const std::filesystem::path localedef = "/usr/bin/localedef";
  // Building a locale is the second choice, tried when no candidate loaded and both the German
  // source and the localedef tool are there. Otherwise the test falls through to the skip below.
  if (!comma && std::filesystem::exists("/usr/share/i18n/locales/de_DE") && std::filesystem::exists(localedef)) {
    // Exit code 1 is "warnings, locale written": whether it took shows in setlocale below.
    testsupport::run_program(localedef, {"-i", "de_DE", "-f", "UTF-8", (built / "de_DE.UTF-8").string()});
    // LOCPATH makes the C library look in the temporary folder. The locale was written there under
    // the first name that pick_comma tries, so the second call can find it.
    env.set("LOCPATH", built.path().string());
    comma = pick_comma();
  }
  // The skip leaves the test at once. No locale has to be put back here, since every setlocale
  // call that set a name has failed by then.
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed or can be built";
  // Both results are taken as strings while the comma locale is in force, because the data behind
  // localeconv may change with the next setlocale. 1536 MB is 1.5 GB, a size with a decimal digit,
  // so a comma from the locale would show in it.
  const std::string point = std::localeconv()->decimal_point;
  const std::string text = views::size_text(1536ull * 1024 * 1024);
  // The old locale returns before the assertions. ASSERT_EQ leaves the function when it fails, and
  // a restore placed after it would then be missed, leaving the decimal comma on for the tests
  // that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(point, ",");
  EXPECT_EQ(text, "1.5 GB");
}

// At 204 points the three widths are 42, 88 and 84 points less than the row. The same deductions
// from 100 would leave 58, 12 and 16, so the second call gets the floors 120, 100 and 90 instead.
// The primary control's floor may thus exceed the width it was given.
TEST(AppActions, WidthsKeepTheirFloors) {
  const views::ActionWidths table = views::action_widths(204, 8);
  EXPECT_FLOAT_EQ(table.primary, 162);
  EXPECT_FLOAT_EQ(table.bar, 116);
  EXPECT_FLOAT_EQ(table.resume, 120);
  const views::ActionWidths narrow = views::action_widths(100, 8);
  EXPECT_FLOAT_EQ(narrow.primary, 120);
  EXPECT_FLOAT_EQ(narrow.bar, 100);
  EXPECT_FLOAT_EQ(narrow.resume, 90);
}

// 143 of 340 is 42.06 percent, shown as 42%. The wider the bar, the more is said: the percentage
// with the total at 116 points, both amounts at 150, and the word "Downloading" in front at 200.
// Without a total there is no percentage, and 199 against 200 shows that the word comes in at
// exactly 200.
TEST(AppActions, DownloadCaptionsByBarWidth) {
  const std::uint64_t MIB = 1024 * 1024;
  EXPECT_EQ(views::download_caption(143 * MIB, 340 * MIB, 116), "42% of 340 MB");
  EXPECT_EQ(views::download_caption(143 * MIB, 340 * MIB, 150), "143 MB of 340 MB · 42%");
  EXPECT_EQ(views::download_caption(143 * MIB, 340 * MIB, 200), "Downloading 143 MB of 340 MB · 42%");
  EXPECT_EQ(views::download_caption(5 * MIB, 0, 199), "5 MB");
  EXPECT_EQ(views::download_caption(5 * MIB, 0, 200), "Downloading 5 MB");
}

TEST(AppActions, PrimaryControlByStatus) {
  Window w;
  const auto& e = w.entry("orvo");
  w.ui->feed(detected("orvo"));
  // The status is handed in directly and not worked out from the events, so each line tests the
  // choice for one status. What was fed still counts, because captions and versions come from the
  // last answer about the app.
  const auto primary = [&](AppStatus s) { return w.ui->primary_action(e, s); };
  EXPECT_EQ(primary(AppStatus::Checking), PrimaryAction(PrimaryAction::Inactive{"Checking…"}));
  EXPECT_EQ(primary(AppStatus::Available), PrimaryAction(PrimaryAction::Install{}));
  EXPECT_EQ(primary(AppStatus::UpToDate), PrimaryAction(PrimaryAction::Open{}));
  EXPECT_EQ(primary(AppStatus::ComingSoon), PrimaryAction(PrimaryAction::Inactive{"Coming soon"}));
  EXPECT_EQ(primary(AppStatus::NotAvailableHere), PrimaryAction(PrimaryAction::Inactive{"Not available"}));
  // The status in the next check is the same NotAvailableHere as before. Only the failed answer
  // turns "Not available" into "Offline".
  w.ui->feed(Event::Latest{"orvo", LatestRelease::Failed{"offline"}});
  EXPECT_EQ(primary(AppStatus::NotAvailableHere), PrimaryAction(PrimaryAction::Inactive{"Offline"}));
  w.ui->feed(found("orvo", with_asset("1.3.0")));
  EXPECT_EQ(primary(AppStatus::UpdateAvailable), PrimaryAction(PrimaryAction::Update{"1.3.0"}));
  // A kept download turns both the update and the fresh install into a retry. Each Retry carries
  // its full caption and then shorter ones, from longest to shortest.
  w.ui->feed(Event::DownloadKept{"orvo", true});
  EXPECT_EQ(primary(AppStatus::UpdateAvailable),
            PrimaryAction(PrimaryAction::Retry{"Retry update to 1.3.0", {"Retry update", "Update"}}));
  EXPECT_EQ(primary(AppStatus::Available), PrimaryAction(PrimaryAction::Retry{"Retry install", {"Install"}}));
}

TEST(AppActions, PinnedVersionOfferedUntilInstalled) {
  settings::Settings s;
  Window w(s);
  const auto& e = w.entry("orvo");
  w.ui->feed({detected("orvo"), found("orvo", with_asset("1.3.0"))});
  // The status goes straight to primary_action, while the installed version and origin are fed as
  // a detection. Nothing ties the two together, so a new row has to keep them consistent itself.
  struct Case {
    std::string tag;
    std::optional<std::string> installed;
    AppStatus status;
    std::optional<PrimaryAction> expected;  // none: the ordinary control
    core::status::InstallOrigin origin = core::status::InstallOrigin::Launcher;  // a portable copy on Windows
  };
  for (const Case& c : std::vector<Case>{
           {"v1.3.0", std::nullopt, AppStatus::Available, PrimaryAction::InstallVersion{"v1.3.0", true}},
           {"v1.1.0", std::nullopt, AppStatus::Available, PrimaryAction::InstallVersion{"v1.1.0", false}},
           {"v1.3.0", std::nullopt, AppStatus::Checking, PrimaryAction::InstallVersion{"v1.3.0", false}},
           {"v1.3.0", "1.3.0", AppStatus::UpToDate, std::nullopt},
           // A tag that is no version next to an installation of unknown version: nothing to offer.
           {"nightly-7", "unknown", AppStatus::Installed, std::nullopt},
           {"nightly-7", "1.3.0", AppStatus::UpToDate, PrimaryAction::InstallVersion{"nightly-7", false}},
           // A tag named after the app is the installed version when its release says so.
           {"orvo-v1.3.0", "1.3.0", AppStatus::UpToDate, std::nullopt},
           {"orvo-v1.2.0", "1.3.0", AppStatus::UpToDate, PrimaryAction::InstallVersion{"orvo-v1.2.0", false}},
           // Older than the copy: offered where the backend can go back, shown refused elsewhere.
           {"v1.3.0", "1.4.0", AppStatus::UpToDate, PrimaryAction::InstallVersion{"v1.3.0", true},
            core::status::InstallOrigin::WindowsInstaller},
           {"v1.3.0", "1.4.0", AppStatus::UpToDate, PrimaryAction::InstallVersion{"v1.3.0", false}},
       }) {
    // All rows share one window. Each round therefore sets its own pin and then feeds both the
    // release and the detection again, so that nothing from the row before decides the result.
    w.ui->change(app::SettingsChange::Track{"orvo", protocol::VersionTrack::Pinned{c.tag}});
    // 1.3.0 is the one release fed, and it has an installer. That is why pins on v1.1.0, nightly-7
    // and orvo-v1.2.0 are shown but disabled, while v1.3.0 can be enabled.
    core::release::Release latest = with_asset("1.3.0");
    // Only the tag changes; the release keeps its version 1.3.0. The pin orvo-v1.3.0 then matches
    // the installed 1.3.0 through this release, whereas orvo-v1.2.0 does not.
    if (c.tag.starts_with("orvo-")) latest.tag = "orvo-v1.3.0";
    std::optional<core::status::Installed> copy;
    if (c.installed) copy = installed(*c.installed);  // "unknown" reads as no version
    if (copy) copy->origin = c.origin;
    w.ui->feed({found("orvo", latest), detected("orvo", copy)});
    const PrimaryAction got = w.ui->primary_action(e, c.status);
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.tag;
    } else {
      // A row without an expected action only rules out InstallVersion. Which ordinary control
      // appears instead is left to the test of the statuses.
      EXPECT_FALSE(got.is<PrimaryAction::InstallVersion>()) << c.tag;
    }
  }
}

// Where the backend refuses to go back after all (an installer copy whose release here is a
// portable ZIP, say), the card and the version dialog stop offering that release; another failure
// leaves the offer, and a job of the app that succeeds ends the refusal.
// An install of `version` that came about as `origin` says.
core::status::Installed copy_of(const std::string& version, core::status::InstallOrigin origin) {
  core::status::Installed i = installed(version);
  i.origin = origin;
  return i;
}

// The steps run against one window and build on each other, so the refusal has to be remembered
// from one job's end to the next. The refusal and the other failures differ only in their message,
// so the wording in `refusal` must match what the launcher recognises.
TEST(AppActions, AGoingBackTheBackendRefusedIsNotOfferedAgain) {
  Window w;
  const auto& e = w.entry("orvo");
  w.ui->feed({detected("orvo", copy_of("1.4.0", core::status::InstallOrigin::WindowsInstaller)),
              found("orvo", with_asset("1.3.0"))});
  w.ui->change(app::SettingsChange::Track{"orvo", protocol::VersionTrack::Pinned{"v1.3.0"}});
  const std::string refusal = "Going back to an older version of Orvo isn't available for this kind of install yet.";
  // Each call also checks that the card's action and the dialog's button agree, so the two places
  // cannot drift apart unnoticed at any step. A missing button counts as not offered, just like a
  // disabled one.
  const auto offered = [&] {
    const PrimaryAction got = w.ui->primary_action(e, AppStatus::UpToDate);
    const auto dialog = zelvanor_launcher_ui::versions::install_button(*w.ui, "orvo");
    EXPECT_EQ(got.get_if<PrimaryAction::InstallVersion>() != nullptr && got.get_if<PrimaryAction::InstallVersion>()->enabled,
              dialog && dialog->enabled);
    return dialog && dialog->enabled;
  };
  // The starting point has to hold first: a Windows installer copy at 1.4.0 may go back to 1.3.0.
  // With the Launcher origin the offer would be disabled from the start and the steps would prove
  // nothing.
  ASSERT_TRUE(offered());
  struct Step {
    const char* what;
    Event event;
    bool offered;
  };
  // The order matters. The same GitHub failure leaves the offer alone before the refusal and
  // leaves it withdrawn afterwards, and only the successful job brings it back. The steps are
  // taken by non-const reference because their events are moved into the queue.
  for (Step& step : std::vector<Step>{
           {"another failure", finished("orvo", "couldn't reach GitHub (timed out)"), true},
           {"the refusal", finished("orvo", refusal), false},
           {"a later failure", finished("orvo", "couldn't reach GitHub (timed out)"), false},
           {"a job that succeeded", finished("orvo", "Orvo was removed", true), true},
       }) {
    SCOPED_TRACE(step.what);
    w.queue({std::move(step.event)});
    w.tick();
    EXPECT_EQ(offered(), step.offered);
  }
  // The last step had ended the refusal, so it is sent once more to have a reason for the dialog
  // to show and a fresh toast at the end of the list.
  w.queue({finished("orvo", refusal)});
  w.tick();
  EXPECT_EQ(zelvanor_launcher_ui::versions::install_note(*w.ui, "orvo"), refusal) << "the dialog says why";
  EXPECT_EQ(w.toasts().back(), refusal) << "the refusal is still told";
}

// The disabled "Install version" of an older release over a portable copy says why while the
// pointer rests on it, and says nothing through a dialog open over the card.
TEST(AppActions, TheRefusedGoingBackSaysWhyOnTheCardButNotThroughADialog) {
  Window w;
  // Hiding the other apps leaves Orvo's card alone in the grid.
  for (const auto& e : w.ui->state().entries) {
    if (e.app->id != "orvo") w.ui->change(app::SettingsChange::Hide{std::string(e.app->id), true});
  }
  w.ui->feed({detected("orvo", copy_of("1.4.0", core::status::InstallOrigin::Launcher)), found("orvo", with_asset("1.3.0"))});
  w.ui->change(app::SettingsChange::Track{"orvo", protocol::VersionTrack::Pinned{"v1.3.0"}});
  const std::string why = "Going back to an older version of Orvo isn't available for this kind of install yet.";
  w.open();
  // The position is read while the card is uncovered and used again once the dialog is open, so
  // both hovers test the same point on the screen.
  const tovik_window::Vec2 button = w.at("Install version v1.3.0");
  EXPECT_TRUE(w.hover_until(button, why));
  // Moving the pointer to the corner takes it off the button, so the second hover starts anew and
  // does not inherit the tooltip of the first.
  w.hover({1, 1});
  w.ui->open(app::Dialog::Uninstall{"orvo"});
  w.settle();
  EXPECT_FALSE(w.hover_until(button, why)) << "the card's tooltip shows through the dialog";
}

// Where the backend cannot install, the action becomes a link to the release's own asset, here the
// address that with_asset gave it. A release without an asset has nothing to link to and reads
// "Not available", and a running check still takes precedence over the link.
TEST(AppActions, WithoutInstallingTheBrowserDownloadForThisPlatform) {
  protocol::Capabilities caps;
  caps.can_install = false;
  Window w({}, caps);
  const auto& e = w.entry("orvo");
  w.ui->feed(found("orvo", with_asset("1.3.0")));
  EXPECT_EQ(w.ui->primary_action(e, AppStatus::UpToDate),
            PrimaryAction(PrimaryAction::Download{"https://example.com/orvo.msi"}));
  EXPECT_EQ(w.ui->primary_action(e, AppStatus::Checking), PrimaryAction(PrimaryAction::Inactive{"Checking…"}));
  w.ui->feed(found("orvo", release("1.3.0")));
  EXPECT_EQ(w.ui->primary_action(e, AppStatus::UpToDate), PrimaryAction(PrimaryAction::Inactive{"Not available"}));
  // A kept partial download plays no part when nothing can be installed.
  w.ui->feed({found("orvo", with_asset("1.3.0")), Event::Partial{"orvo", protocol::PartialDownload{10, 100}}});
  w.open();
  EXPECT_TRUE(has_button(w, "Download for Windows"));
  EXPECT_FALSE(has_button(w, "Resume"));
}

TEST(AppActions, InstallOpensTheDialogAndUpdateSendsOneInstall) {
  Window w;
  w.screen = {1120, 1100};  // every card's buttons in view
  all_available(w);
  w.update_waiting("benlo", "1.2.0", "1.3.0");
  // Fed after update_waiting so that the release the update refers to has an installer.
  w.ui->feed(found("benlo", with_asset("1.3.0", "benlo")));
  w.open();
  // Drops what was sent while the window opened, so that the count below covers the click alone.
  w.sent();
  ASSERT_TRUE(has_button(w, "Update to 1.3.0"));
  w.click("Update to 1.3.0");
  std::vector<Command> installs;
  // Other commands may go out alongside, so only the installs are counted. Exactly one must be
  // among them.
  for (const Command& c : w.sent()) {
    if (c.is<Command::Install>()) installs.push_back(c);
  }
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].get_if<Command::Install>()->app, "benlo");
  EXPECT_TRUE(w.ui->state().pending.empty());

  ASSERT_TRUE(has_button(w, "Install"));
  // Benlo is the app with an update, so this button belongs to one of the apps not yet installed.
  // Unlike the update, a first install opens a dialog.
  w.click("Install");
  ASSERT_TRUE(w.ui->state().dialog.has_value());
  EXPECT_TRUE(w.ui->state().dialog->is<app::Dialog::Install>());
}

TEST(AppActions, ADownloadShowsItsBarPauseAndCancel) {
  Window w;
  all_available(w);
  const std::uint64_t MIB = 1024 * 1024;
  w.ui->feed(progress("orvo", JobPhase::Downloading{143 * MIB, 340 * MIB}));
  w.open();
  EXPECT_TRUE(w.node("Downloading 143 MB of 340 MB · 42%")) << "a card is wide enough for the long caption";
  EXPECT_TRUE(has_button(w, "Cancel download"));
  ASSERT_TRUE(has_button(w, "Pause download"));
  w.sent();
  w.click("Pause download");
  // Kept in a variable because it is looked at twice, and asking again would not return the same
  // commands.
  const auto sent = w.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), Command(Command::Pause{"orvo"}));
  // The click on pause only queued a command. No event has answered it, so the download is still
  // drawn as running and its cancel button is still there.
  w.click("Cancel download");
  EXPECT_EQ(w.sent().back(), Command(Command::Cancel{"orvo"}));
}

// A retried download is drawn in the warning colour; a card has room for its sizes, a table row
// (204 points) only for the word. A job waiting its turn can still be cancelled.
TEST(AppActions, ReconnectingAndWaitingJobs) {
  const std::uint64_t MIB = 1024 * 1024;
  for (const auto view : {settings::ViewMode::Grid, settings::ViewMode::Table}) {
    Window w;
    w.ui->change(app::SettingsChange::View{view});
    all_available(w);
    w.ui->feed({progress("orvo", JobPhase::Reconnecting{143 * MIB, 340 * MIB}), progress("benlo", JobPhase::Waiting{})});
    w.open();
    const bool wide = view == settings::ViewMode::Grid;
    EXPECT_EQ(bool(w.node("Reconnecting… 143 MB of 340 MB")), wide);
    // Labels are compared whole, so the grid's longer bar caption is not counted. Finding one such
    // node would prove little, since the status badge has the same words in both views; only the
    // second one shows the short caption in the table.
    const auto bare = std::count_if(w.ctx.access_nodes().begin(), w.ctx.access_nodes().end(),
                                    [](const AccessNode& n) { return n.label == "Reconnecting…"; });
    EXPECT_EQ(bare, wide ? 1 : 2) << "the status badge, and in a table row the bar's caption too";
    EXPECT_TRUE(has_button(w, "Pause download")) << "a retried download still pauses";
    EXPECT_TRUE(w.node("Waiting for another app…"));
    const zelvanor_launcher_ui::theme::Palette& p = zelvanor_launcher_ui::theme::palette(w.ctx);
    EXPECT_TRUE(std::any_of(w.ctx.shapes().begin(), w.ctx.shapes().end(),
                            [&](const Shape& s) { return s.kind == Shape::Kind::FilledRect && s.color == p.warn; }))
        << "the retried download's bar";
    w.sent();
    // The exact label picks the waiting job: Orvo's retried download is the one with a pause
    // button, and the command below must name Benlo.
    w.click("Cancel");
    const auto sent = w.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), Command(Command::Cancel{"benlo"}));
  }
}

TEST(AppActions, InstallingShowsNoButtonsAndNoMenu) {
  Window w;
  all_available(w);
  // Every app is put into the installing phase, so no idle card is left whose ordinary buttons
  // would trip the checks below.
  for (const auto& e : w.ui->state().entries) w.ui->feed(progress(std::string(e.app->id), JobPhase::Installing{}));
  w.open();
  EXPECT_TRUE(w.node("Installing…"));
  for (const AccessNode& n : w.ctx.access_nodes()) {
    // Only buttons are examined, because harmless nodes such as "Orvo icon" carry the app's name
    // too.
    if (n.role != tovik_window::Role::Button) continue;
    EXPECT_EQ(n.label.find("Orvo"), std::string::npos) << n.label;
    EXPECT_NE(n.label, "Install");
  }
  EXPECT_FALSE(w.node("More actions for Orvo"));
}

TEST(AppActions, AKeptPartialDownloadResumesOrIsDiscarded) {
  Window w;
  w.screen = {1120, 1100};
  all_available(w);
  // 42 of 100 bytes gives 42%. Benlo's expected size of 0 means unknown, so its caption has no
  // percentage and nothing is divided by zero.
  w.ui->feed({Event::Partial{"orvo", protocol::PartialDownload{42, 100}},
              Event::Partial{"benlo", protocol::PartialDownload{5 * 1024 * 1024, 0}}});
  w.open();
  EXPECT_TRUE(has_button(w, "Resume download · 42%"));
  EXPECT_TRUE(has_button(w, "Resume download")) << "no percent without an expected size";
  w.sent();
  w.click("Resume download · 42%");
  EXPECT_TRUE(w.ui->state().dialog && w.ui->state().dialog->is<app::Dialog::Install>()) << "a fresh install still asks for its folder";
  // The dialog has to go and a frame has to be drawn without it before the cards underneath can be
  // clicked again.
  w.ui->close();
  w.frame();

  w.click(w.node("Discard download")->rect.center());  // the first card by name: Benlo's
  bool cancelled = false;
  // Discarding a kept download sends the same Cancel command that stops a running one. It is
  // searched for among all commands sent since the last look, wherever it stands.
  for (const Command& c : w.sent()) cancelled = cancelled || c == Command(Command::Cancel{"benlo"});
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace app_test
