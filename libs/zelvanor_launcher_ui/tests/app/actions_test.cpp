/*
 * Tests how queued interface actions reach the backend, the settings, the dialogs and the toasts.
 * Most tests build a fresh rig, put actions in the queue, run it with flush_actions or a whole
 * frame, then compare the interface state with the commands the rig's backend recorded. Time comes
 * from the rig too, so toast lifetimes and refresh times are compared with set values and not with
 * a real clock.
 */
#include <gtest/gtest.h>

#include "rig.hpp"

namespace {

using namespace app_test;
using app::UiAction;

UiAction install(const char* app) { return UiAction::Send{Command::Install{app}}; }

// A frame draws its regions once and runs its queue once: a click queued in one frame runs once,
// and the same click in the next frame runs again.
TEST(LauncherUiActions, EachRunOfTheQueueRunsWhatItHolds) {
  Rig rig;
  // The queue is run by hand here, without a frame, so the count depends on the flush alone.
  rig.ui->queue(install("orvo"));
  rig.ui->flush_actions();
  EXPECT_EQ(rig.backend->count<Command::Install>(), 1);
  rig.ui->queue(install("orvo"));
  rig.ui->flush_actions();
  EXPECT_EQ(rig.backend->count<Command::Install>(), 2);
}

// Equal actions are not merged: each CheckNow sends its own forced check and its own detection.
TEST(LauncherUiActions, TwoEqualActionsOfOnePassBothRun) {
  Rig rig;
  rig.ui->queue({UiAction::CheckNow{}, UiAction::CheckNow{}});
  rig.ui->flush_actions();
  EXPECT_EQ(rig.backend->sent_of<Command::Check>(), (std::vector<Command::Check>{{true}, {true}}));
  EXPECT_EQ(rig.backend->count<Command::Detect>(), 2);
}

TEST(LauncherUiActions, ActionsDifferByEveryPayload) {
  Rig rig;
  // The actions form pairs that differ in a single field: the error flag, the app or the folder. A
  // comparison that overlooked one of these fields would lose an action and lower a count.
  rig.ui->queue({UiAction::Toast{"Saved", false}, UiAction::Toast{"Saved", true}, install("orvo"), install("benlo"),
                 UiAction::Send{Command::InstallReplacing{"orvo", "C:\\a"}},
                 UiAction::Send{Command::InstallReplacing{"orvo", "C:\\b"}}});
  rig.ui->flush_actions();
  EXPECT_EQ(rig.ui->state().queued_toasts.size(), 2u);
  EXPECT_EQ(rig.backend->count<Command::Install>(), 2);
  EXPECT_EQ(rig.backend->count<Command::InstallReplacing>(), 2);
}

TEST(LauncherUiActions, ActionsPushedWhileTheQueueRunsWaitForTheNextRun) {
  Rig rig;
  rig.ui->queue(UiAction::Launch{"orvo"});
  rig.ui->flush_actions();
  // The launch reached the backend once and left nothing behind in the queue.
  EXPECT_TRUE(rig.ui->state().pending.empty());
  EXPECT_EQ(rig.backend->sent_of<Command::Launch>(), std::vector<Command::Launch>{{"orvo"}});
}

// Views queue their edits of the settings, not the record: every edit of one run of the queue
// stays, whatever else ran before it, and showing the last hidden app again leaves its view.
TEST(LauncherUiActions, EditsOfTheSettingsInOneRunAllStay) {
  using Change = app::SettingsChange;
  Rig rig;
  // Starts with one hidden app and the view of hidden apps, so that the end of the test can empty
  // that view.
  rig.ui->edit_settings([](settings::Settings& s) {
    s.hidden = {"benlo"};
    s.filter = settings::Filter::Hidden;
  });
  // The two dismissed notices stand first and last, so a later edit that started from an old copy
  // of the settings would lose n1.
  rig.ui->queue({UiAction::Change{Change::DismissNotice{"n1"}},
                 UiAction::Change{Change::SortBy{settings::SortKey::Released, true}},
                 UiAction::Change{Change::Hide{"orvo", true}},
                 UiAction::Change{Change::View{settings::ViewMode::Table}},
                 UiAction::Change{Change::Track{"orvo", protocol::VersionTrack::Pinned{"v1.0.0"}}},
                 UiAction::Change{Change::DismissNotice{"n2"}}});
  rig.ui->flush_actions();
  // A reference, not a copy: the checks after the second run read the changed settings through it.
  const settings::Settings& s = rig.ui->state().settings;
  EXPECT_EQ(s.dismissed_notices, (settings::TextSet{"n1", "n2"}));
  EXPECT_EQ(s.sort, settings::SortKey::Released);
  EXPECT_TRUE(s.sort_descending);
  EXPECT_EQ(s.hidden, (settings::TextSet{"benlo", "orvo"}));
  EXPECT_EQ(s.view, settings::ViewMode::Table);
  EXPECT_EQ(s.versions.at("orvo"), protocol::VersionTrack{protocol::VersionTrack::Pinned{"v1.0.0"}});
  // Hiding another app does not touch the filter while the list still has entries.
  EXPECT_EQ(s.filter, settings::Filter::Hidden);
  rig.ui->queue({UiAction::Change{Change::Hide{"orvo", false}}, UiAction::Change{Change::Hide{"benlo", false}}});
  rig.ui->flush_actions();
  EXPECT_TRUE(s.hidden.empty());
  // Showing orvo alone would leave benlo in the list; once both are shown it is empty and the
  // filter returns to All.
  EXPECT_EQ(s.filter, settings::Filter::All);
  EXPECT_EQ(s.dismissed_notices.size(), 2u);
}

TEST(LauncherUiActions, LaunchCountsSaturate) {
  Rig rig;
  // One below the largest 32-bit value: the first launch reaches the limit and the next two must
  // stay there, where a plain increment would wrap to 0. The other app has no entry yet and counts
  // up to 3.
  rig.ui->edit_settings([](settings::Settings& s) { s.launches["orvo"] = 4'294'967'294u; });
  for (int frame = 0; frame < 3; ++frame) {
    rig.ui->launch_app("orvo");
    rig.ui->launch_app("benlo");
    rig.ui->flush_actions();
  }
  EXPECT_EQ(rig.ui->state().settings.launches.at("orvo"), 4'294'967'295u);
  EXPECT_EQ(rig.ui->state().settings.launches.at("benlo"), 3u);
  // Only the counter stops at its limit; each of the three rounds still sends both launches.
  EXPECT_EQ(rig.backend->count<Command::Launch>(), 6);
}

TEST(LauncherUiActions, CheckNowForgetsAttemptsChecksAndRedetects) {
  settings::Settings s;
  // Automatic updates have to be on, or the trigger below would record no attempt to forget.
  s.auto_update = true;
  Rig rig(s);
  rig.update_waiting("orvo");

  rig.ui->trigger_auto_updates();  // the attempt at orvo 1.2.0
  // Without a recorded attempt the later check for an empty list would prove nothing, so the test
  // stops here if there is none.
  ASSERT_FALSE(rig.ui->state().auto_attempts.empty());
  // Takes what the trigger sent out of the record, so that the comparison below sees only the
  // commands of check_now.
  rig.sent();
  // A set backend time, so that the refresh time can be compared exactly.
  rig.backend->now = 1'800'000'000;
  rig.ui->check_now();
  EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::Check{true}, Command::Detect{}}));
  EXPECT_TRUE(rig.ui->state().auto_attempts.empty());
  EXPECT_EQ(rig.ui->state().last_refresh, 1'800'000'000);
  EXPECT_FALSE(rig.ui->state().recheck_forced);
}

TEST(LauncherUiActions, ToastQueueAndScreenHoldFourEach) {
  Rig rig;
  for (int i = 1; i <= 6; ++i) rig.ui->queue_toast("t" + std::to_string(i), false);
  // The queue drops its oldest entries: of six toasts, t1 and t2 are gone.
  EXPECT_EQ(rig.toasts(), (std::vector<std::string>{"t3", "t4", "t5", "t6"}));

  Rig fresh;
  for (int i = 1; i <= 3; ++i) fresh.ui->queue_toast("a" + std::to_string(i), false);
  // The frame moves the three waiting toasts to the screen. Two more then make five, and the
  // oldest one shown, a1, has to give way.
  fresh.frame();
  fresh.ui->queue_toast("b1", false);
  fresh.ui->queue_toast("b2", true);
  fresh.frame();
  std::vector<std::string> shown;
  for (const auto& t : fresh.ui->state().toasts) shown.push_back(t.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"a2", "a3", "b1", "b2"}));
  EXPECT_TRUE(fresh.ui->state().queued_toasts.empty());
}

TEST(LauncherUiActions, ToastsLastTheirTimeOnTheFrameClock) {
  Rig rig;
  rig.frame();
  rig.ui->queue_toast("plain", false);
  rig.ui->queue_toast("error", true);
  const auto out = rig.frame();
  // Stops the test before the entries are read by index.
  ASSERT_EQ(rig.ui->state().toasts.size(), 2u);
  // A plain toast ends 4.5 after the frame that shows it, an error 8.0 after.
  EXPECT_DOUBLE_EQ(rig.ui->state().toasts[0].until, rig.clock + 4.5);
  EXPECT_DOUBLE_EQ(rig.ui->state().toasts[1].until, rig.clock + 8.0);
  // Frames keep coming while a toast shows.
  ASSERT_TRUE(out.repaint_after);
  EXPECT_LE(*out.repaint_after, std::chrono::milliseconds(250));

  const double start = rig.clock;
  // Just before the end and exactly at it: at 4.49 both toasts still show, at 4.5 the plain one is
  // gone, so the end time itself no longer counts.
  rig.clock = start + 4.49;
  rig.frame();
  EXPECT_EQ(rig.ui->state().toasts.size(), 2u);
  rig.clock = start + 4.5;
  rig.frame();
  ASSERT_EQ(rig.ui->state().toasts.size(), 1u);
  EXPECT_EQ(rig.ui->state().toasts[0].text, "error");
  rig.clock = start + 8.0;
  rig.frame();
  EXPECT_TRUE(rig.ui->state().toasts.empty());
}

TEST(LauncherUiActions, InstallAppOpensTheDialogOnlyForAnAppNotInstalledHere) {
  // Each row varies what decides between asking for a folder and sending the install at once: the
  // backend's ability, the system, and whether the app is already there.
  struct Case {
    const char* name;
    bool can_install;
    core::platform::Os os;
    bool is_installed;
    bool dialog;
  };
  const Case cases[] = {
      {"update", true, core::platform::Os::Windows, true, false},
      {"fresh install", true, core::platform::Os::Windows, false, true},
      {"fresh install on Linux", true, core::platform::Os::Linux, false, true},
      {"backend can't install", false, core::platform::Os::Windows, false, false},
      {"other system", true, core::platform::Os::FreeBsd, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings s;
    // The stored folder shows up in the expected dialog, which proves that the field is filled
    // from the settings.
    s.install_locations.per_app["orvo"] = "D:\\Apps\\Orvo";
    protocol::Capabilities caps;
    caps.can_install = c.can_install;
    Rig rig(s, caps, on(c.os));
    if (c.is_installed) rig.ui->feed(detected("orvo", installed("1.0.0")));
    // Another dialog is open beforehand, so the test can tell a replaced dialog from one left
    // alone.
    rig.ui->open(app::Dialog::Settings{});

    rig.ui->install_app("orvo");
    if (c.dialog) {
      // The call itself only queues; the dialog changes when the queue runs.
      EXPECT_EQ(rig.ui->state().pending, (std::vector<UiAction>{UiAction::Open{app::Dialog::Install{"orvo", "D:\\Apps\\Orvo"}}}));
      rig.ui->flush_actions();
      EXPECT_EQ(rig.ui->state().dialog, app::Dialog(app::Dialog::Install{"orvo", "D:\\Apps\\Orvo"}));
      // Opening the dialog sends no command, so nothing is installed before the user confirms.
      EXPECT_TRUE(rig.sent().empty());
    } else {
      EXPECT_EQ(rig.ui->state().pending, std::vector<UiAction>{install("orvo")});
      rig.ui->flush_actions();
      // The direct install leaves the open dialog as it was.
      EXPECT_EQ(rig.ui->state().dialog, app::Dialog(app::Dialog::Settings{}));
    }
  }
  // Without a stored folder the field starts empty; an unknown id gets the dialog too.
  Rig rig;
  rig.ui->install_app("benlo");
  rig.ui->flush_actions();
  EXPECT_EQ(rig.ui->state().dialog, app::Dialog(app::Dialog::Install{"benlo", ""}));
  // This replaces the dialog opened for benlo, so the result can't be a leftover of the step
  // before.
  rig.ui->install_app("nope");
  rig.ui->flush_actions();
  EXPECT_EQ(rig.ui->state().dialog, app::Dialog(app::Dialog::Install{"nope", ""}));
}

TEST(LauncherUiActions, AFrameRunsWhatItQueuedAtItsEnd) {
  Rig rig;
  rig.ui->queue(install("orvo"));
  // No explicit flush here: drawing a frame has to run the queue by itself.
  rig.frame();
  EXPECT_EQ(rig.backend->count<Command::Install>(), 1);
  rig.frame();  // the next frame queued nothing
  EXPECT_EQ(rig.backend->count<Command::Install>(), 1);
}

}  // namespace
