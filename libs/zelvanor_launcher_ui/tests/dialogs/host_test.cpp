/*
 * Drives the launcher's dialogs through simulated clicks, keys and backend events, and checks what
 * closes them and what closing leaves behind. A test feeds events or opens a dialog, lets frames
 * run, sends input, then reads the interface state, the drawn shapes and the commands sent. A
 * picked version track is tentative: the old one is remembered when the version dialog opens, put
 * back when that dialog ends without an install, and dropped once an install confirms the pick.
 * Reading the sent commands also empties them, so setup traffic must be drained before a test
 * counts what an action caused.
 */
#include <gtest/gtest.h>

#include "dialog_rig.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/popup.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace dialog_test {
namespace {

using protocol::VersionTrack;

const VersionTrack STABLE{VersionTrack::Stable{}};
const VersionTrack NIGHTLY{VersionTrack::Nightly{}};
constexpr std::string_view INSTALL_NIGHTLY = "Install version v1.3.0-nightly.5";

// Works on its own copy, so the caller's release is unchanged. The version must be present, since
// the asset name is built from it, and the prerelease flag is overwritten even when left at its
// default.
core::release::Release with_installer(core::release::Release r, bool pre = false) {
  r.prerelease = pre;
  core::release::Asset a;
  a.name = "orvo-" + r.version->text() + "-windows-x64.msi";
  a.url = "http://127.0.0.1/orvo/" + a.name;
  // A SHA-256 digest is 64 hexadecimal digits, so this has the right form without matching any
  // real file.
  a.sha256 = std::string(64, 'a');
  r.assets.push_back(std::move(a));
  return r;
}

// The version dialog of Orvo right after a pick of Nightly (its configure sent), the Stable it
// had remembered to put back, and the nightly the backend reports as Orvo's release, which the
// dialog's install button offers.
struct VersionsRig : DialogRig {
  // The order matters: the track in force is remembered when the dialog opens, so picking Nightly
  // before that would make Nightly the track to put back and restored() could not hold.
  VersionsRig() : DialogRig({}, caps()) {
    const core::release::Release nightly = with_installer(release("1.3.0-nightly.5"), true);
    ui->feed({Event::Versions{"benlo", std::vector<core::release::Release>{}}, found("orvo", nightly)});
    ui->act(UiAction::ChooseVersion{"orvo"});  // remembers Stable and asks for the list
    ui->feed(Event::Versions{"orvo", std::vector<core::release::Release>{nightly, with_installer(release("1.2.0"))}});
    ui->change(app::SettingsChange::Track{"orvo", NIGHTLY});
    ui->configure();
    // Dropped here so that the tests see only the commands that closing the dialog causes.
    sent();  // the list's request and the pick's own Configure
    settle();
  }
  // Static because it supplies an argument for the base constructor, which runs before this
  // object's own part exists.
  static protocol::Capabilities caps() {
    protocol::Capabilities c;
    c.can_install = true;
    return c;
  }
  // Both halves are needed: Stable is stored as no entry at all, and a restore still remembered
  // could later undo another choice.
  bool restored() const { return !ui->state().settings.versions.contains("orvo") && !ui->state().track_restore; }
};

TEST(DialogHost, ABackdropClickClosesEachKindOfDialogAndAClickInsideNever) {
  core::release::Release launcher = release("0.15.0");
  launcher.html_url = "https://github.com/dovrane/zelvanor-launcher/releases/tag/v0.15.0";
  const std::vector<Dialog> kinds = {Dialog::Uninstall{"orvo"}, Dialog::Replace{"orvo", "C:\\Apps\\Orvo"},
                                     Dialog::Install{"orvo", ""}, Dialog::Notes{"orvo"},
                                     Dialog::LauncherUpdate{launcher}};
  for (const Dialog& d : kinds) {
    SCOPED_TRACE(std::string(d.word()));
    DialogRig rig;
    // The notes dialog needs a known release, or it would close by itself in its first frame and
    // the clicks would prove nothing.
    rig.ui->feed(found("orvo", release("1.2.0")));
    rig.open(d);
    const auto frame = rig.dialog_frame();
    ASSERT_TRUE(frame);
    // Centred in the window.
    EXPECT_NEAR(frame->center().x, 560, 1);
    EXPECT_NEAR(frame->center().y, 380, 1);
    // Three points in from the corner is only just inside the frame, so this also checks where the
    // backdrop begins.
    rig.click(frame->min + Vec2{3, 3});
    EXPECT_EQ(rig.ui->state().dialog, d);
    // Near the bottom left corner, at (5, 755) in the 1120 by 760 window, well clear of the
    // centred frame.
    rig.click({5, rig.screen.y - 5});
    EXPECT_FALSE(rig.ui->state().dialog);
    EXPECT_TRUE(rig.ui->state().pending.empty());
    EXPECT_TRUE(rig.sent().empty());
  }
}

TEST(DialogHost, EscapeClosesButNotWhileADropDownIsOpen) {
  VersionsRig rig;
  rig.click(Role::ComboBox, "Nightly");
  ASSERT_TRUE(tovik_ui::popup::any_open(rig.ctx));
  rig.key(Key::Escape);
  EXPECT_TRUE(rig.ui->state().dialog) << "the Escape that closes the list leaves the dialog";
  // Tried only after the list has closed, so the dialog is all that is left to react to the key.
  rig.key(Key::Escape, Modifiers::SHIFT);
  EXPECT_TRUE(rig.ui->state().dialog) << "only Escape with no modifier closes";
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog);
}

TEST(DialogHost, ClosingTheVersionChoiceByEscapePutsTheOldTrackBackAtOnceWithOneCheck) {
  VersionsRig rig;
  // Makes sure there is an entry to remove, as the check for its absence below would otherwise
  // pass without any restore.
  ASSERT_TRUE(rig.ui->state().settings.versions.contains("orvo"));
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_TRUE(rig.restored()) << "a saved Stable removes the entry";
  const auto sent = rig.sent();
  ASSERT_FALSE(sent.empty());
  // The Configure must come first, so that the backend has the restored track before it is asked
  // to check.
  const auto* configure = sent.front().get_if<Command::Configure>();
  ASSERT_TRUE(configure);
  EXPECT_FALSE(configure->options.versions.contains("orvo"));
  EXPECT_EQ(rig.count_checks(sent), 1);

  // Closing it with the saved choice still in force sends and queues nothing.
  rig.ui->change(app::SettingsChange::Track{"benlo", VersionTrack{VersionTrack::Pinned{"v1.0.0"}}});
  rig.ui->configure();
  // Opened after the pin is set, so the remembered choice is v1.0.0 itself and closing finds
  // nothing to change.
  rig.ui->act(UiAction::ChooseVersion{"benlo"});
  rig.sent();
  rig.settle();
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_FALSE(rig.ui->state().track_restore);
}

TEST(DialogHost, ADialogStoredOverTheVersionChoiceEndsTheTentativePick) {
  VersionsRig rig;
  // The tick opens a replace prompt from the backend over the open version dialog.
  rig.ui->feed(Event::ConfirmReplace{"benlo", "C:\\Apps\\Benlo"});
  // A single frame rather than a settle: the restore must happen in the same frame that stores the
  // new dialog.
  rig.frame();
  EXPECT_TRUE(rig.restored());
  EXPECT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Replace{"benlo", "C:\\Apps\\Benlo"}}));
  EXPECT_EQ(rig.count_checks(rig.sent()), 1);
}

TEST(DialogHost, TheInstallDialogOpenedFromTheVersionChoiceKeepsThePickOnlyWhenInstalling) {
  {
    VersionsRig rig;
    rig.press(INSTALL_NIGHTLY);
    ASSERT_TRUE(rig.ui->state().dialog && rig.ui->state().dialog->is<Dialog::Install>()) << "the install dialog takes its place";
    // Moving on to the install dialog does not decide the pick yet; how that dialog ends does.
    EXPECT_TRUE(rig.ui->state().settings.versions.contains("orvo"));
    rig.settle();
    rig.press("Cancel");
    EXPECT_FALSE(rig.ui->state().dialog);
    EXPECT_TRUE(rig.restored());
  }
  {
    VersionsRig rig;
    rig.press(INSTALL_NIGHTLY);
    rig.settle();
    rig.press("Install");
    EXPECT_FALSE(rig.ui->state().dialog);
    // With nothing left to restore, closing a later dialog cannot undo the installed track.
    EXPECT_FALSE(rig.ui->state().track_restore);
    EXPECT_TRUE(rig.ui->state().settings.versions.contains("orvo")) << "installing confirms the pick";
  }
}

TEST(DialogHost, ADialogWhoseAppIsGoneClosesInItsFirstFrameQueuingNothing) {
  const std::vector<Dialog> kinds = {Dialog::Uninstall{"gone"}, Dialog::Replace{"gone", "C:\\x"},
                                     Dialog::Install{"gone", "C:\\x"}, Dialog::Notes{"gone"},
                                     Dialog::Notes{"orvo"}};  // no release known yet
  for (const Dialog& d : kinds) {
    DialogRig rig;
    // Opened directly because the rig's own open() settles, which would hide a dialog that closes
    // some frames late.
    rig.ui->open(d);
    rig.frame();
    EXPECT_FALSE(rig.ui->state().dialog) << d.word() << " " << d.app();
    EXPECT_TRUE(rig.ui->state().pending.empty());
  }
}

TEST(DialogHost, AlertsShowOneAtATimeUntilOkAndNeverOverADialog) {
  DialogRig rig;
  std::vector<core::feed::Notice> alerts;
  for (const char* id : {"a", "b", "c"}) {
    alerts.push_back({std::nullopt, id, std::string("Alert ") + id, "Body of " + std::string(id), std::nullopt});
  }
  rig.ui->feed(Event::Notices{{}, std::move(alerts)});
  rig.ui->change(app::SettingsChange::DismissNotice{"a"});
  // Opened before any frame has run since the alerts arrived, so the dialog and the waiting alerts
  // compete from the start.
  rig.ui->open(Dialog::Uninstall{"orvo"});
  rig.settle();
  EXPECT_FALSE(rig.shows_text("Alert b"));
  rig.press("Cancel");
  rig.settle();
  // The first alert was dismissed before it could show, so the second is next in line.
  ASSERT_TRUE(rig.shows_text("Alert b"));
  // Neither the backdrop nor Escape dismisses it.
  rig.click({5, 5});
  rig.key(Key::Escape);
  EXPECT_TRUE(rig.shows_text("Alert b"));
  EXPECT_FALSE(rig.shows(Role::Button, "Open link")) << "no link, no button";
  rig.press("OK");
  EXPECT_TRUE(rig.ui->state().settings.dismissed_notices.contains("b"));
  rig.settle();
  EXPECT_TRUE(rig.shows_text("Alert c"));
  rig.press("OK");
  rig.settle();
  EXPECT_FALSE(rig.shows_text("Alert c"));
  // Dismissed alerts stay in the list and are skipped by their id in the settings, so the count is
  // still three.
  EXPECT_EQ(rig.ui->state().alerts.size(), 3u);
}

TEST(DialogHost, AnAlertLinkOpensEachTimeAndLeavesTheAlert) {
  DialogRig rig;
  rig.ui->feed(Event::Notices{{}, {{std::nullopt, "x", "Heads up", "Read this", "https://example.com/notice"}}});
  rig.settle();
  rig.press("Open link");
  rig.clock += 1;  // not a double click
  rig.press("Open link");
  EXPECT_EQ(rig.opened, (std::vector<std::string>{"https://example.com/notice", "https://example.com/notice"}));
  // Only OK records a dismissal; following the link does not.
  EXPECT_FALSE(rig.ui->state().settings.dismissed_notices.contains("x"));
}

TEST(DialogHost, AnAlertIsAtMost440PointsWideAndItsLongTextScrollsWithinHalfTheWindow) {
  // Window width, then the content width expected: 320 in the narrow window, and the cap of 440 in
  // the wide one.
  const std::vector<std::pair<float, float>> widths = {{400, 320}, {1120, 440}};
  for (const auto& [screen, content] : widths) {
    DialogRig rig;
    rig.screen = {screen, 760};
    rig.ui->feed(Event::Notices{{}, {{std::nullopt, "w", "Heads up", "Short.", std::nullopt}}});
    rig.settle();
    const auto frame = rig.dialog_frame();
    ASSERT_TRUE(frame) << screen;
    // The frame is 50 points wider than its content, giving 370 in the 400 point window and 490 in
    // the 1120 point one.
    EXPECT_NEAR(frame->width(), content + 48 + 2, 0.5) << screen;
  }

  DialogRig rig;
  const core::feed::Notice short_alert{std::nullopt, "s", "Short", "One line.", std::nullopt};
  rig.ui->feed(Event::Notices{{}, {short_alert}});
  rig.settle();
  const auto short_frame = rig.dialog_frame();
  ASSERT_TRUE(short_frame);
  std::string body;
  for (int i = 0; i < 200; ++i) body += "A line of the alert's long text that goes on.\n";
  // The short alert is fed again below, but its dismissal holds, so the long one is shown and
  // measured.
  rig.ui->change(app::SettingsChange::DismissNotice{"s"});
  rig.ui->feed(Event::Notices{{}, {short_alert, {std::nullopt, "l", "Long", body, std::nullopt}}});

  rig.settle();
  const auto long_frame = rig.dialog_frame();
  ASSERT_TRUE(long_frame);
  EXPECT_LT(short_frame->height(), 200);
  // Title, gaps, the button row and the margins around at most half the window's height.
  EXPECT_GT(long_frame->height(), 760 / 2);
  // The long frame must be between 380 and 540 points high, though 200 lines of text would need
  // far more.
  EXPECT_LT(long_frame->height(), 760 / 2 + 160);
  EXPECT_TRUE(rig.shows(Role::Button, "OK")) << "the button row stays on screen";
}

}  // namespace
}  // namespace dialog_test
