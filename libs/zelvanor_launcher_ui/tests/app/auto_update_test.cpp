/*
 * Drives the launcher's automatic updates against a recording backend and checks which install
 * commands leave it. Events reach the UI either at once through feed or queued for the next tick,
 * and updates then start through trigger_auto_updates or within tick itself. Each attempt is
 * remembered in auto_attempts as an id and version pair, and that memory decides what later
 * triggers may send, so the order of feeding, triggering and checking matters.
 */
#include <gtest/gtest.h>

#include "rig.hpp"

namespace {

using namespace app_test;

// Leaves can_install at its default, which lets app installs through; the launcher's own update
// needs the flag passed in.
Rig auto_rig(bool can_update_self = false) {
  settings::Settings s;
  s.auto_update = true;
  protocol::Capabilities caps;
  caps.can_update_self = can_update_self;
  return Rig(s, caps);
}

TEST(LauncherUiAutoUpdate, InstallsVisibleIdleUpdatesThenTheLauncher) {
  Rig rig = auto_rig(true);
  rig.update_waiting("orvo");
  rig.update_waiting("benlo");
  rig.update_waiting("castren");
  rig.update_waiting("wefta");
  rig.ui->edit_settings([](settings::Settings& s) { s.hidden = {"benlo"}; });  // hidden
  rig.ui->feed({progress("castren", JobPhase::Verifying{}),                     // busy
                Event::DownloadKept{"wefta", true},  // kept after a cancelled install
                Event::LauncherRelease{release("3.0.0")}});
  rig.ui->trigger_auto_updates();
  // Reading sent() also empties it, which the empty result after the second trigger relies on.
  EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::Install{"orvo"}, Command::UpdateLauncher{}}));
  EXPECT_EQ(rig.ui->state().auto_attempts,
            (std::set<std::pair<std::string, std::string>, std::less<>>{{"orvo", "1.2.0"}, {"zelvanor-launcher", "3.0.0"}}));

  // Once per version: no retry until a forced check, a newer version is a new attempt.
  rig.ui->trigger_auto_updates();
  EXPECT_TRUE(rig.sent().empty());
  // Only orvo 1.2.0 is on record, so 1.3.0 counts as untried, while the launcher's 3.0.0 stays
  // held back.
  rig.update_waiting("orvo", "1.1.0", "1.3.0");
  rig.ui->trigger_auto_updates();
  EXPECT_EQ(rig.sent(), std::vector<Command>{Command::Install{"orvo"}});
  rig.ui->check_now();
  // Discards what the check itself sent, so the next comparison sees only the repeated installs.
  rig.sent();
  rig.ui->trigger_auto_updates();
  EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::Install{"orvo"}, Command::UpdateLauncher{}}));
}

TEST(LauncherUiAutoUpdate, TheLauncherWaitsForItsRunningJobAndItsOwnAbility) {
  Rig rig = auto_rig(true);
  rig.ui->feed({Event::LauncherRelease{release("3.0.0")}, progress(std::string(app::LAUNCHER_ID), JobPhase::Downloading{1, 10})});
  rig.ui->trigger_auto_updates();
  EXPECT_TRUE(rig.sent().empty());

  Rig cannot = auto_rig(false);
  cannot.update_waiting("orvo");
  // Without the ability to replace itself the launcher skips its own release, but orvo is still
  // installed.
  cannot.ui->feed(Event::LauncherRelease{release("3.0.0")});
  cannot.ui->trigger_auto_updates();
  EXPECT_EQ(cannot.sent(), std::vector<Command>{Command::Install{"orvo"}});
}

TEST(LauncherUiAutoUpdate, NothingWhenOffOrWhenTheBackendCannotInstall) {
  Rig off;
  off.update_waiting("orvo");
  off.ui->trigger_auto_updates();
  EXPECT_TRUE(off.sent().empty());

  settings::Settings s;
  s.auto_update = true;
  protocol::Capabilities caps;
  caps.can_install = false;
  Rig rig(s, caps);
  rig.update_waiting("orvo");
  rig.ui->trigger_auto_updates();
  EXPECT_TRUE(rig.sent().empty());
}

TEST(LauncherUiAutoUpdate, AFailedAttemptIsNotRetriedByLaterEvents) {
  Rig rig = auto_rig();
  rig.queue({Event::Installed{"orvo", installed("1.0.0")}, latest("orvo", "1.1.0")});
  rig.tick();
  EXPECT_EQ(rig.backend->count<Command::Install>(), 1);
  rig.queue({Event::Progress{"orvo", JobPhase::Downloading{1, 2}}, finished("orvo", "The download failed")});
  rig.tick();
  // The same 1.1.0 is reported again after the failure; its pair is still on record, so the count
  // over the whole run stays at 1.
  rig.queue({latest("orvo", "1.1.0")});
  rig.tick();
  EXPECT_EQ(rig.backend->count<Command::Install>(), 1);
}

TEST(LauncherUiAutoUpdate, AnUpdateInstalledAutomaticallyIsNotAnnouncedAsWaiting) {
  Rig rig = auto_rig();
  rig.ui->edit_settings([](settings::Settings& s) { s.hidden = {"benlo"}; });
  rig.queue({Event::Installed{"orvo", installed("1.0.0")}, latest("orvo", "1.1.0"),
             Event::Installed{"castren", installed("1.0.0")}, latest("castren", "1.1.0")});
  // Fed directly, so castren is already held back when the tick takes the queued events.
  rig.ui->feed(Event::DownloadKept{"castren", true});  // castren waits for the user

  rig.tick();
  EXPECT_EQ(rig.backend->sent_of<Command::Install>(), std::vector<Command::Install>{{"orvo"}});
  ASSERT_EQ(rig.host_log->notices.size(), 1u);
  EXPECT_EQ(rig.host_log->notices[0].first, "Castren 1.1.0 is available");
  // The one installed automatically is not announced later either.
  EXPECT_EQ(rig.ui->state().settings.notified.at("orvo"), "1.1.0");
}

}  // namespace
