/*
 * Drives the interface's periodic tick without a window and checks what it does with backend
 * events and the passing of time. A test queues events on the fake backend, runs a tick that
 * handles them as one batch, then looks at the commands sent, the state, the toasts and the
 * notices posted to the host. Taking the sent commands empties their record, so a call to sent()
 * whose result is dropped restarts the counts. Time stands still until a test sets the backend's
 * clock.
 */
#include <gtest/gtest.h>

#include "rig.hpp"

namespace {

using namespace app_test;
using settings::CheckEvery;

// The fake clock starts at this value, in seconds, so a tick in a new rig happens at T0.
constexpr std::int64_t T0 = 1'700'000'000;

TEST(LauncherUiTick, FirstTickConfiguresThenChecksOnceUnforced) {
  Rig rig;  // never checked: the automatic check is due too, but one check is enough
  rig.tick();
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 2u);
  // The order matters: the backend needs its options before it starts a check that depends on
  // them.
  EXPECT_TRUE(sent[0].is<Command::Configure>());
  EXPECT_EQ(sent[1], Command(Command::Check{false}));
  // The first tick also starts the interval that redetection is measured from.
  EXPECT_EQ(rig.ui->state().last_refresh, T0);
  // Same options: nothing more; a changed option goes out once.
  rig.ui->edit_settings([](settings::Settings& s) { s.last_check = T0; });
  // The last check was just set to T0, so no automatic check is due; otherwise this tick would
  // send one and the record would not be empty.
  rig.tick();
  EXPECT_TRUE(rig.sent().empty());
  rig.ui->edit_settings([](settings::Settings& s) { s.prereleases = true; });
  rig.tick();
  // The second tick shows that the changed options are remembered as sent.
  rig.tick();
  EXPECT_EQ(rig.backend->count<Command::Configure>(), 1);
}

TEST(LauncherUiTick, AutomaticCheckEvery720SecondsUnlessNever) {
  struct Case {
    CheckEvery every;
    std::optional<std::int64_t> last_check;
    bool checks;
  };
  // The limit is 720 seconds inclusive, whichever interval is chosen: an age of 720 checks and 719
  // does not, even under FourHours. A missing time or one in the future counts as due, and Never
  // overrides both.
  const Case cases[] = {
      {CheckEvery::Day, T0 - 800, true},     {CheckEvery::Day, T0 - 700, false},
      {CheckEvery::Hour, T0 - 720, true},    {CheckEvery::FourHours, T0 - 719, false},
      {CheckEvery::Hour, std::nullopt, true}, {CheckEvery::Hour, T0 + 5000, true},  // the clock went back
      {CheckEvery::Never, std::nullopt, false}, {CheckEvery::Never, T0 - 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.every) << " " << c.last_check.value_or(0));
    settings::Settings s;
    s.check_every = c.every;
    s.last_check = T0;
    Rig rig(s);
    rig.tick();  // the first tick's own check
    rig.sent();
    // The case's time is set only after the first tick, whose own check would hide the result. No
    // CheckStarted is fed, so the second tick is not held back by a running check.
    rig.ui->edit_settings([&](settings::Settings& s) { s.last_check = c.last_check; });
    rig.tick();
    EXPECT_EQ(rig.backend->count<Command::Check>(), c.checks ? 1 : 0);
  }
}

TEST(LauncherUiTick, NoAutomaticCheckWhileOneRuns) {
  Rig rig;
  // This rig has no last check time, so an automatic check stays due and only the running one
  // holds it back.
  rig.queue({Event::CheckStarted{}});
  rig.tick();
  rig.sent();
  rig.tick();
  EXPECT_EQ(rig.backend->count<Command::Check>(), 0);
  EXPECT_TRUE(rig.ui->state().checking);
  // The first time becomes the stored last check, the second the moment until which GitHub is on
  // hold.
  rig.queue({Event::CheckFinished{T0, T0 + 60, protocol::AnswerKind::Held}});
  rig.tick();
  EXPECT_FALSE(rig.ui->state().checking);
  EXPECT_EQ(rig.ui->state().settings.last_check, T0);
  EXPECT_EQ(rig.ui->state().github_hold_until, T0 + 60);
}

TEST(LauncherUiTick, RedetectsAfterFiveMinutesOrThirtySecondsAfterRegainedFocus) {
  struct Case {
    const char* name;
    std::int64_t after;
    std::optional<bool> between;  // the focus of a tick in between; none: unknown (no window)
    bool detects;
  };
  // Regained focus needs 30 seconds since the last refresh, so 45 detects and 20 does not. Without
  // a loss of focus the limit is 300 seconds, inclusive.
  const Case cases[] = {
      {"focus back after 45 s", 45, false, true},
      {"focus back after 20 s", 20, false, false},
      {"kept focus for 45 s", 45, true, false},
      {"kept focus for 300 s", 300, true, true},
      // Unknown focus counts as focused: a window reopened from the tray gains none.
      {"reopened from the tray after 45 s", 45, std::nullopt, false},
      {"reopened from the tray after 300 s", 300, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tick(true);
    // The clock has not moved yet, so this tick changes the known focus without making a refresh
    // due.
    rig.tick(c.between);
    rig.sent();
    rig.backend->now = T0 + c.after;
    rig.tick(true);
    EXPECT_EQ(rig.backend->count<Command::Detect>(), c.detects ? 1 : 0);
    // The refresh time moves only when a detection goes out; moving it on other ticks would keep
    // pushing the next one back.
    EXPECT_EQ(rig.ui->state().last_refresh, c.detects ? T0 + c.after : T0);
  }
}

TEST(LauncherUiTick, RowEventsAndAFailedCheckKeepingTheFoundRelease) {
  Rig rig;
  // Orvo gets a release and then a failure, benlo a failure alone, so one batch covers both
  // outcomes. The id "nope" has no row, and its event must not disturb the others.
  rig.queue({latest("orvo", "2.0.0"),
             Event::Latest{"orvo", LatestRelease::Failed{"offline"}, protocol::AnswerSource::Feed},
             Event::Latest{"benlo", LatestRelease::Failed{"offline"}, protocol::AnswerSource::Feed},
             Event::Installed{"castren", installed("1.0.0")}, Event::Progress{"wefta", JobPhase::Verifying{}},
             Event::Partial{"wefta", protocol::PartialDownload{5, 10}}, Event::DownloadKept{"benlo", true},
             Event::Installed{"nope", std::nullopt}});
  rig.tick();
  EXPECT_TRUE(rig.entry("orvo").latest->is<LatestRelease::Found>());
  // The source stays with the release that was kept: GitHub, not the feed whose check failed.
  EXPECT_EQ(rig.entry("orvo").latest_source, protocol::AnswerSource::GitHub);
  EXPECT_TRUE(rig.entry("benlo").latest->is<LatestRelease::Failed>());
  EXPECT_TRUE(rig.entry("castren").detected);
  EXPECT_TRUE(rig.entry("wefta").job);
  EXPECT_TRUE(rig.entry("wefta").partial);
  EXPECT_TRUE(rig.entry("benlo").download_kept);
}

TEST(LauncherUiTick, NoticesReplaceBothListsWithoutCountingAsAChange) {
  const auto notice = [](const std::string& id) {
    core::feed::Notice n;
    n.id = id;
    n.title = "Title " + id;
    n.body = "Body";
    return n;
  };
  Rig rig;
  rig.tick();
  // These events go straight to the handler, outside a tick, so the update is still unannounced
  // when the notices arrive.
  rig.update_waiting("orvo");  // a change would announce it
  rig.queue({Event::Notices{{notice("a1"), notice("a2")}, {notice("x1")}}});
  rig.tick();
  EXPECT_EQ(rig.ui->state().notices, (std::vector<core::feed::Notice>{notice("a1"), notice("a2")}));
  EXPECT_EQ(rig.ui->state().alerts, std::vector<core::feed::Notice>{notice("x1")});
  EXPECT_TRUE(rig.host_log->notices.empty());
  // The waiting update is not marked as announced either, so a later change can still announce it.
  EXPECT_TRUE(rig.ui->state().settings.notified.empty());

  // A later feed's lists replace the earlier ones whole, empty lists too.
  rig.queue({Event::Notices{{notice("a3")}, {}}});
  rig.tick();
  EXPECT_EQ(rig.ui->state().notices, std::vector<core::feed::Notice>{notice("a3")});
  EXPECT_TRUE(rig.ui->state().alerts.empty());
}

TEST(LauncherUiTick, ACheckNoSourceAnsweredReadsAsFailedAndTheNextOneStillRuns) {
  const auto failed = [](const std::string& app) {
    return Event::Latest{app, LatestRelease::Failed{"the local mirror didn't answer"}, protocol::AnswerSource::Feed};
  };
  Rig rig;
  // An earlier check that was answered gives orvo its release and sets the last check to 900
  // seconds before T0.
  rig.queue({latest("orvo", "1.0.0"), Event::CheckFinished{T0 - 900, T0 - 900, protocol::AnswerKind::Feed}});
  rig.tick();
  // Orvo keeps the release it knew, but no source answered this check.
  rig.queue({Event::CheckStarted{}, failed("orvo"), failed("benlo"), failed("castren"), failed("wefta"),
             Event::CheckFinished{T0, T0, protocol::AnswerKind::Feed}});
  rig.tick();
  EXPECT_TRUE(rig.entry("orvo").latest->is<LatestRelease::Found>());
  // The footer goes by the answers that arrived during this check, so the release orvo kept does
  // not make it a success.
  EXPECT_EQ(rig.ui->footer_status(T0), "Couldn't check for updates: the local mirror didn't answer");
  rig.sent();
  // Exactly 720 seconds after the failed check an automatic one is due again. Redetection is due
  // as well, so only Check commands are counted.
  rig.backend->now = T0 + 720;
  rig.tick();
  EXPECT_EQ(rig.backend->count<Command::Check>(), 1);

  // One answer is enough for a check to count as done.
  rig.queue({Event::CheckStarted{}, failed("orvo"), latest("benlo", "2.0.0"),
             Event::CheckFinished{T0 + 720, T0 + 720, protocol::AnswerKind::Feed}});
  rig.tick();
  // The footer names GitHub although the finished event says Feed: benlo's answer carries GitHub
  // as its source.
  EXPECT_EQ(rig.ui->footer_status(T0 + 720), "Checked just now · using GitHub");
}

TEST(LauncherUiTick, JobEndsBecomeToastsByOutcomeAndPhase) {
  using enum base::ErrorKind;
  struct Case {
    const char* name;
    std::vector<Event> before;  // in the same poll, ahead of the end
    Event end;
    std::vector<std::string> toasts;
    bool error;
  };
  // The phase a job was in picks the cancel text: Downloading gives "Download cancelled", Removing
  // and Waiting give "Uninstall cancelled". The launcher's own id gives "Update cancelled", and a
  // kept download adds a sentence to "Install cancelled".
  const Case cases[] = {
      {"success", {Event::Progress{"orvo", JobPhase::Installing{}}}, finished("orvo", "Orvo 1.2.0 installed", true),
       {"Orvo 1.2.0 installed"}, false},
      {"paused", {Event::Progress{"orvo", JobPhase::Downloading{1, 2}}}, stopped("orvo", Paused, "paused"), {}, false},
      {"download cancelled", {Event::Progress{"orvo", JobPhase::Downloading{1, 2}}},
       stopped("orvo", Cancelled, "cancelled"), {"Download cancelled"}, false},
      {"uninstall cancelled", {Event::Progress{"orvo", JobPhase::Removing{}}}, stopped("orvo", Cancelled, "cancelled"),
       {"Uninstall cancelled"}, false},
      {"cancelled while waiting", {Event::Progress{"orvo", JobPhase::Waiting{}}}, stopped("orvo", Cancelled, "cancelled"),
       {"Uninstall cancelled"}, false},
      {"launcher update cancelled", {Event::Progress{"zelvanor-launcher", JobPhase::Downloading{1, 2}}},
       stopped("zelvanor-launcher", Cancelled, "cancelled"), {"Update cancelled"}, false},
      {"install cancelled, download kept", {Event::DownloadKept{"orvo", true}},
       stopped("orvo", InstallCancelled, "install cancelled"),
       {"Install cancelled. The download is kept for the next try."}, false},
      {"install cancelled", {}, stopped("orvo", InstallCancelled, "install cancelled"), {"Install cancelled"}, false},
      // The kind decides, not the words: a stop in other words, and failures worded like stops.
      {"paused in other words", {}, stopped("orvo", Paused, "angehalten"), {}, false},
      {"failure worded as a pause", {}, finished("orvo", "paused"), {"paused"}, true},
      {"failure worded as a cancel", {Event::Progress{"orvo", JobPhase::Removing{}}}, finished("orvo", "cancelled"),
       {"cancelled"}, true},
      {"failure worded as an install cancel", {}, finished("orvo", "install cancelled"), {"install cancelled"}, true},
      {"failure", {}, finished("orvo", "The download failed: timed out"), {"The download failed: timed out"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps earlier toasts and jobs out of the comparison.
    Rig rig;
    std::vector<Event> events = c.before;
    events.push_back(c.end);
    // Progress and end arrive in one batch, so the handler has to read the phase before it clears
    // the job.
    rig.queue(std::move(events));
    rig.tick();
    EXPECT_EQ(rig.toasts(), c.toasts);
    if (!c.toasts.empty()) {
      EXPECT_EQ(rig.ui->state().queued_toasts[0].error, c.error);
    }
    // The job is cleared however it ended, a pause included.
    EXPECT_FALSE(rig.entry("orvo").job);
    EXPECT_FALSE(rig.ui->state().launcher_job);
  }
}

TEST(LauncherUiTick, AFailureTheReplaceDialogAsksAboutMakesNoToast) {
  Rig rig;
  // The question comes ahead of orvo's failure in the batch. It silences that app's failure only,
  // so benlo's still becomes a toast.
  rig.queue({Event::ConfirmReplace{"orvo", "C:\\Apps\\Orvo"}, finished("orvo", "Something is in the way"),
             finished("benlo", "Other failure")});
  // With another dialog already open, the test also shows that the replace question takes its
  // place.
  rig.ui->open(app::Dialog::Settings{});
  rig.tick();
  EXPECT_EQ(rig.ui->state().dialog, app::Dialog(app::Dialog::Replace{"orvo", "C:\\Apps\\Orvo"}));
  EXPECT_EQ(rig.toasts(), std::vector<std::string>{"Other failure"});
}

// A version choice the backend could not save is an error toast; the jobs that run go on as they were.
TEST(LauncherUiTick, AnUnsavedVersionChoiceIsAnErrorToast) {
  // The event names no app, so neither orvo's row nor the launcher's job may be treated as
  // finished.
  Rig rig;
  rig.queue({Event::Progress{"orvo", JobPhase::Downloading{1, 2}},
             Event::Progress{"zelvanor-launcher", JobPhase::Downloading{1, 2}},
             Event::ChoicesNotSaved{"Couldn't save the version choice: no room"}});
  rig.tick();
  EXPECT_EQ(rig.toasts(), std::vector<std::string>{"Couldn't save the version choice: no room"});
  EXPECT_TRUE(rig.ui->state().queued_toasts[0].error);
  EXPECT_TRUE(rig.entry("orvo").job);
  EXPECT_TRUE(rig.ui->state().launcher_job);
}

TEST(LauncherUiTick, NewUpdatesAreAnnouncedOncePerVersion) {
  Rig rig;
  rig.queue({Event::Installed{"orvo", installed("1.0.0")}, Event::Installed{"castren", installed("3.0.0")},
             latest("orvo", "1.1.0"), latest("castren", "3.1.0")});
  rig.tick();
  // Both updates came in one batch, so they share one notice.
  ASSERT_EQ(rig.host_log->notices.size(), 1u);
  EXPECT_EQ(rig.host_log->notices[0].first, "2 updates are available");
  EXPECT_EQ(rig.host_log->notices[0].second, "Orvo 1.1.0, Castren 3.1.0");
  // The last announced version is stored for each app, and a later release is compared with it.
  EXPECT_EQ(rig.ui->state().settings.notified.at("orvo"), "1.1.0");

  // Nothing new: nothing posted; a newer version of one app: that one alone.
  rig.queue({latest("orvo", "1.1.0")});
  rig.tick();
  EXPECT_EQ(rig.host_log->notices.size(), 1u);
  rig.queue({latest("orvo", "1.2.0")});
  rig.tick();
  ASSERT_EQ(rig.host_log->notices.size(), 2u);
  // Castren 3.1.0 is already recorded, so orvo is the only new update and the notice takes its
  // single-app form.
  EXPECT_EQ(rig.host_log->notices[1].first, "Orvo 1.2.0 is available");
  EXPECT_EQ(rig.host_log->notices[1].second, "Open Zelvanor Launcher to update.");
}

TEST(LauncherUiTick, UpdatesSeenWithNotificationsOffAreNotAnnouncedLater) {
  settings::Settings s;
  s.notify = false;
  Rig rig(s);
  rig.queue({Event::Installed{"orvo", installed("1.0.0")}, latest("orvo", "1.1.0")});
  rig.tick();
  // The version is recorded even though nothing was posted, which keeps it quiet once
  // notifications are on.
  EXPECT_EQ(rig.ui->state().settings.notified.at("orvo"), "1.1.0");
  rig.ui->edit_settings([](settings::Settings& s) { s.notify = true; });
  // Announcing follows a change to a row, so this event gives the old update a chance to be
  // posted; without it the empty list would prove nothing.
  rig.queue({Event::Installed{"orvo", installed("1.0.0")}});
  rig.tick();
  EXPECT_TRUE(rig.host_log->notices.empty());
}

TEST(LauncherUiTick, LauncherReleaseOpensItsDialogOncePerVersion) {
  Rig rig;
  rig.queue({Event::LauncherRelease{release("2.0.0")}});
  rig.tick();
  ASSERT_TRUE(rig.ui->state().dialog);
  EXPECT_TRUE(rig.ui->state().dialog->is<app::Dialog::LauncherUpdate>());
  // The dialog's key is the release tag, which the release() helper builds as "v" plus the
  // version.
  EXPECT_EQ(rig.ui->state().dialog->key(), "v2.0.0");
  rig.ui->close();
  // The dialog was closed by hand, and the same version must not bring it back.
  rig.queue({Event::LauncherRelease{release("2.0.0")}});
  rig.tick();
  EXPECT_FALSE(rig.ui->state().dialog);
  rig.queue({Event::LauncherRelease{release("2.0.1")}});
  rig.tick();
  EXPECT_TRUE(rig.ui->state().dialog);
  // Progress of the launcher's job closes the dialog.
  rig.queue({Event::Progress{"zelvanor-launcher", JobPhase::Downloading{1, 10}}});
  rig.tick();
  EXPECT_FALSE(rig.ui->state().dialog);
  // The launcher has no row in the list, so its job is kept in a field of its own.
  EXPECT_TRUE(rig.ui->state().launcher_job);
}

TEST(LauncherUiTick, LauncherReleaseUpdatedAutomaticallyOpensNoDialog) {
  settings::Settings s;
  s.auto_update = true;
  protocol::Capabilities caps;
  // The automatic path needs both the setting and a backend that can update the launcher.
  caps.can_update_self = true;
  Rig rig(s, caps);
  rig.queue({Event::LauncherRelease{release("2.0.0")}});
  rig.tick();
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_EQ(rig.backend->count<Command::UpdateLauncher>(), 1);
}

TEST(LauncherUiTick, QuitForUpdateReachesTheHostAfterTheWholeBatch) {
  Rig rig;
  // The quit comes first in the batch, yet the finished job behind it must still be handled and
  // make its toast.
  rig.queue({Event::QuitForUpdate{}, finished("orvo", "Orvo 1.2.0 installed", true)});
  rig.tick();
  EXPECT_EQ(rig.host_log->quit_calls, 1);
  EXPECT_EQ(rig.toasts(), std::vector<std::string>{"Orvo 1.2.0 installed"});
  // The request is cleared once the host has been told, so the next tick does not quit a second
  // time.
  EXPECT_FALSE(rig.ui->state().quit_requested);
  rig.tick();
  EXPECT_EQ(rig.host_log->quit_calls, 1);
}

TEST(LauncherUiTick, ReleaseListsForPinnedAppsAreAskedForOnce) {
  settings::Settings s;
  s.versions["orvo"] = protocol::VersionTrack::Pinned{"v1.0.0"};
  // A nightly track needs no release list, so orvo's is the one request expected.
  s.versions["benlo"] = protocol::VersionTrack::Nightly{};
  Rig rig(s);
  rig.tick();
  // Ticks do not flush the action queue, so a repeated request would show up as a second pending
  // entry.
  rig.tick();
  ASSERT_EQ(rig.ui->state().pending.size(), 1u);
  EXPECT_EQ(rig.ui->state().pending[0], app::UiAction(app::UiAction::Send{Command::FetchVersions{"orvo"}}));
  // A failed list stays as its failure and is not asked for again.
  rig.ui->flush_actions();

  rig.queue({Event::Versions{"orvo", base::fail(std::string("offline"))}});
  rig.tick();
  // The answer ends the request even when it is a failure. From then on the stored failure, not
  // this mark, keeps the list from being asked for again.
  EXPECT_FALSE(rig.ui->state().versions_requested.contains("orvo"));
  EXPECT_FALSE(rig.ui->state().versions.at("orvo"));
  EXPECT_TRUE(rig.ui->state().pending.empty());
}

TEST(LauncherUiTick, PicturesAreKeptOnlyWithSaneDimensions) {
  // A 2 x 3 baseline JPEG header, then one whose dimensions are zero.
  const std::vector<std::uint8_t> ok = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x03, 0x00, 0x02, 0x03,
                                        0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
  std::vector<std::uint8_t> zero = ok;
  // Only these two bytes differ from the accepted picture, so the dimensions alone decide its
  // rejection.
  zero[7] = zero[8] = 0;
  Rig rig;
  rig.queue({Event::Screenshot{"orvo", "a.jpg", ok}, Event::Screenshot{"orvo", "b.jpg", zero},
             Event::Screenshot{"orvo", "c.jpg", base::fail(std::string("not found"))}});
  rig.tick();
  const auto& shots = rig.ui->state().screenshots;
  // Rejected and missing pictures keep an entry that holds their error.
  ASSERT_EQ(shots.size(), 3u);
  ASSERT_TRUE(shots.at({"orvo", "a.jpg"}));
  // The first star opens the result, the second the bytes it holds.
  EXPECT_EQ(**shots.at({"orvo", "a.jpg"}), ok);
  EXPECT_EQ(shots.at({"orvo", "b.jpg"}).error().text(), "the picture's dimensions are too large");
  EXPECT_EQ(shots.at({"orvo", "c.jpg"}).error().text(), "not found");
}

TEST(LauncherUiTick, AsksForTheNextTickWithinAMinute) {
  Rig rig;
  const auto out = rig.tick();
  ASSERT_TRUE(out.repaint_after);
  // Timed checks run inside ticks, so an idle interface has to ask for the next one.
  EXPECT_LE(*out.repaint_after, std::chrono::seconds(60));
}

TEST(LauncherUiTick, AForcedCheckAskedForWhileOneRunsIsSentWhenItEnds) {
  Rig rig;
  rig.queue({Event::CheckStarted{}});
  rig.tick();
  rig.sent();
  // The request is remembered as well as sent, since the backend drops it while a check is
  // running.
  rig.ui->check_now();
  rig.sent();  // dropped by the backend while its check runs
  rig.queue({Event::CheckFinished{T0, std::nullopt, protocol::AnswerKind::Feed}});
  rig.tick();
  // The repeated check keeps its forced flag. The last check is now T0, so no automatic check is
  // mixed in.
  EXPECT_EQ(rig.backend->sent_of<Command::Check>(), std::vector<Command::Check>{Command::Check{true}});
  // Once only.
  rig.queue({Event::CheckStarted{}, Event::CheckFinished{T0, std::nullopt, protocol::AnswerKind::Feed}});
  // This removes the repeated check from the record, so the count below covers the second finish
  // alone.
  rig.sent();
  rig.tick();
  EXPECT_EQ(rig.backend->count<Command::Check>(), 0);
}

}  // namespace
