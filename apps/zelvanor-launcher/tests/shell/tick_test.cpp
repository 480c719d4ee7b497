/*
 * Drives the launcher's tick by hand and checks the requests it returns, along with its effects on
 * the tray, the notices and the commands sent to the backend. A test opens the launcher first,
 * because the tray is made there. It then places input in the request channel, the tray, the
 * waker, the host's quit flag or the backend's queue. Nothing is acted on until the next tick, so
 * a second tick that returns an empty list shows that the input was used up. The last test lets
 * the launcher's own waiting loop run the passes instead.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/shell_fakes.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"

namespace {

using namespace shell_test;

// Gives the same 1.1.0 that the first pass reported, so that a repeated answer can be told apart
// from a new update.
zelvanor_launcher_core::status::Installed orvo_again() {
  zelvanor_launcher_core::status::Installed i;
  i.version = zelvanor_launcher_core::version::parse("1.1.0");
  return i;
}
using zelvanor_launcher::Request;
using zelvanor_launcher::tray::Item;
using SI = single_instance::Request;
namespace i18n = zelvanor_launcher_ui::i18n;

TEST(ShellTick, RequestsOfLaterStartsBecomeOneRequest) {
  // The launcher_job flag stands last with a default, so that the rows which don't need it can
  // leave it out.
  struct Case {
    const char* name;
    std::vector<SI> waiting;
    bool dialog;
    bool job;
    std::vector<Request> want;
    bool launcher_job = false;
  };
  // A waiting hand-over outranks a show: {Show, HandOver} gives {Quit}. An open dialog or a
  // running app job turns the hand-over into a Show, so the window comes up and the work is not
  // cut off.
  const Case cases[] = {
      {"nothing waiting", {}, false, false, {}},
      {"three shows are one", {SI::Show, SI::Show, SI::Show}, false, false, {Request::Show}},
      {"hand-over while idle quits", {SI::Show, SI::HandOver}, false, false, {Request::Quit}},
      {"hand-over waits for a dialog", {SI::HandOver}, true, false, {Request::Show}},
      {"hand-over waits for a job", {SI::HandOver}, false, true, {Request::Show}},
      // The old launcher's own update is no app job: the newer launcher takes over.
      {"hand-over during the launcher's update quits", {SI::HandOver}, false, false, {Request::Quit}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.open();
    for (SI r : c.waiting) rig.requests.push(r);
    if (c.dialog) rig.act(zelvanor_launcher_ui::app::UiAction::Open{zelvanor_launcher_ui::app::Dialog::Settings{}});
    // Any app's progress would do. The id comes from the third row of the list, and a job in its
    // verifying phase already counts as running.
    if (c.job) {
      const std::string app(door::state(rig.launcher->ui).entries[2].app->id);
      rig.feed(protocol::Event::Progress{app, protocol::JobPhase::Verifying{}});
    }
    // Progress under the launcher's own id takes the same event as an app's job, so this row
    // proves that the id decides: 10 of 100 downloaded still gives Quit.
    if (c.launcher_job) {
      rig.feed(protocol::Event::Progress{std::string(protocol::LAUNCHER_ID), protocol::JobPhase::Downloading{10, 100}});
    }
    EXPECT_EQ(rig.tick(), c.want);
    // A hand-over answered with Show is used up as well: with the dialog still open, it does not
    // come back on the next tick.
    EXPECT_EQ(rig.tick(), std::vector<Request>{});  // drained
  }
}

TEST(ShellTick, TrayActionsFollowTheRequestInTheirOrderAndQuitIsAnswered) {
  Rig rig;
  rig.open();
  // The channel's Show and the tray's Show stay two separate requests. Merging applies among the
  // waiting requests of later starts, not across the two sources.
  rig.requests.push(SI::Show);
  rig.tray_choose(Item::Show);
  rig.tray_click();
  rig.tray_choose(Item::Quit);
  // The flag is set at the moment of the choice, before any tick, and that starts the grace time
  // of 2000 ms within which the tick has to answer.
  EXPECT_TRUE(rig.waker->quitting());
  EXPECT_EQ(rig.tick(), (std::vector<Request>{Request::Show, Request::Show, Request::Toggle, Request::Quit}));
  // The tick's answer keeps the watchdog from ending the process.
  EXPECT_FALSE(rig.waker->quitting());
}

TEST(ShellTick, TheSystemsRequestToEndIsOneAnsweredQuit) {
  // As a desktop logging out sends SIGTERM: from another thread, answered like the tray's Quit.
  Rig rig(false);
  rig.open();
  // Joining at once makes sure the request has been recorded before the flag is read below.
  std::thread([&] { rig.waker->end_requested(); }).join();
  EXPECT_TRUE(rig.waker->quitting());
  EXPECT_EQ(rig.tick(), std::vector<Request>{Request::Quit});
  EXPECT_FALSE(rig.waker->quitting());
  EXPECT_EQ(rig.tick(), std::vector<Request>{});
}

// Needs auto_update switched on before the trigger, or no attempt would be recorded for the forced
// check to clear.
TEST(ShellTick, TrayCheckIsAForcedCheckAndADetection) {
  Rig rig;
  rig.open();
  rig.edit_settings([](auto& s) { s.auto_update = true; });
  rig.update_waiting(0);
  door::Door::trigger_auto_updates(rig.launcher->ui);  // an automatic attempt at the first app's update
  // Without this the last expectation would pass even if the check cleared nothing.
  ASSERT_FALSE(door::state(rig.launcher->ui).auto_attempts.empty());

  // Moves the clock on from the fake's starting value of 1'700'000'000, so last_refresh can match
  // only if this check set it.
  rig.backend->now = 1'800'000'000;
  rig.tray_choose(Item::Check);
  EXPECT_EQ(rig.tick(), std::vector<Request>{});
  std::vector<protocol::Command> tail;
  {
    // Earlier steps may have sent commands of their own, so only the last two are compared. Their
    // order counts: the check goes out before the detection.
    std::lock_guard lock(rig.backend->mutex);
    tail.assign(rig.backend->sent.end() - 2, rig.backend->sent.end());
  }
  EXPECT_EQ(tail[0], protocol::Command(protocol::Command::Check{true}));
  EXPECT_EQ(tail[1], protocol::Command(protocol::Command::Detect{}));
  EXPECT_EQ(door::state(rig.launcher->ui).last_refresh, 1'800'000'000);
  EXPECT_TRUE(door::state(rig.launcher->ui).auto_attempts.empty());
}

TEST(ShellTick, TooltipCountsTheUpdatesThatAreNotHidden) {
  Rig rig;
  rig.open();
  // The tooltip is brought up to date by a tick, so every change below is followed by one before
  // the text is read.
  rig.tick();
  EXPECT_EQ(rig.tray().tooltip(), "Zelvanor Launcher");
  rig.update_waiting(0);
  rig.tick();
  EXPECT_EQ(rig.tray().tooltip(), "Zelvanor Launcher · 1 update available");
  rig.update_waiting(1);
  rig.update_waiting(2);
  rig.update_waiting(3);
  // Four rows now have an update waiting, and hiding one of them leaves 4 - 1 = 3. The hidden id
  // must belong to one of rows 0 to 3 for this count to hold.
  rig.edit_settings([](auto& s) { s.hidden.insert("wefta"); });
  rig.tick();
  EXPECT_EQ(rig.tray().tooltip(), "Zelvanor Launcher · 3 updates available");
  rig.edit_settings([](auto& s) { s.language = "de"; });
  rig.tick();
  EXPECT_EQ(rig.tray().tooltip(), "Zelvanor Launcher · 3 Updates verfügbar");
  rig.edit_settings([](auto& s) { s.language = "en"; });
  rig.tick();
}

TEST(ShellTick, MenuFollowsTheInterfaceLanguage) {
  Rig rig;
  rig.open();
  rig.tick();
  EXPECT_EQ(rig.tray().lang(), "en");
  EXPECT_EQ(rig.tray().item_text(Item::Show), "Show Zelvanor Launcher");
  rig.edit_settings([](auto& s) { s.language = "de"; });
  rig.tick();
  EXPECT_EQ(rig.tray().lang(), "de");
  // The expected text comes from the translation table, so a reworded translation does not break
  // the test.
  EXPECT_EQ(rig.tray().item_text(Item::Check), std::string(i18n::tr(*i18n::Lang::from_code("de"), "Check for Updates")));
  // A text changed by hand stays until the language changes again.
  rig.tray().set_item_text(Item::Check, "marker");
  // If the tick rewrote the menu on each pass, the marker would be lost here.
  rig.tick();
  EXPECT_EQ(rig.tray().item_text(Item::Check), "marker");
  rig.edit_settings([](auto& s) { s.language = "en"; });
  rig.tick();
}

TEST(ShellTick, InterfaceQuitGivesOneQuitAndWithoutTrayNoTrayWork) {
  Rig rig(false);
  rig.open();
  EXPECT_FALSE(rig.launcher->tray.has_value());
  EXPECT_FALSE(rig.host->has_tray);
  // Sets the same flag that the fake host's quit() sets. Taking it also clears it, which is why
  // the second tick returns nothing.
  rig.host->quit = true;
  EXPECT_EQ(rig.tick(), std::vector<Request>{Request::Quit});
  EXPECT_EQ(rig.tick(), std::vector<Request>{});
}

TEST(ShellTick, BackendQuitForUpdateReachesTheHost) {
  Rig rig(false);
  rig.open();
  // The event is picked up when the tick polls the backend, and it comes out as an ordinary Quit.
  rig.backend->queue(protocol::Event::QuitForUpdate{});
  EXPECT_EQ(rig.tick(), std::vector<Request>{Request::Quit});
}

TEST(ShellTick, StartedInTheTrayItChecksOnItsOwnAndAnnouncesAnUpdateOnce) {
  Rig rig;
  rig.open();  // the hidden start: the tray is made, no frame is drawn
  int passes = 0;
  bool checked_first = false;
  // Runs inside the backend's poll, before the queue is handed over, so events pushed here are
  // returned by that same poll. The number of polls serves as the script's step counter.
  rig.backend->on_poll = [&] {
    ++passes;
    // Comparing the whole list shows that exactly one check was sent, and that it was not a forced
    // one.
    if (passes == 1) {
      // The first pass has asked for its check before it polls: the backend answers it.
      checked_first = rig.backend->sent_of<protocol::Command::Check>() == std::vector{protocol::Command::Check{false}};
      zelvanor_launcher_core::status::Installed orvo;
      orvo.version = zelvanor_launcher_core::version::parse("1.1.0");
      zelvanor_launcher_core::release::Release release;
      release.tag = "v1.2.0";
      release.version = zelvanor_launcher_core::version::parse("1.2.0");
      std::vector<protocol::Event> answers{
          protocol::Event::CheckStarted{}, protocol::Event::Installed{"orvo", orvo},
          protocol::Event::Latest{"orvo", protocol::LatestRelease::Found{release}, protocol::AnswerSource::Feed},
          protocol::Event::CheckFinished{rig.backend->now, std::nullopt, protocol::AnswerKind::Feed}};
      for (auto& e : answers) rig.backend->queued.push_back(std::move(e));
      // Leaves a message for the loop, so that it makes another pass instead of waiting for one.
      rig.waker->wake();
    } else if (passes == 2) {
      // The installed version is reported again while 1.2.0 is still waiting; this must not lead
      // to a second notice.
      rig.backend->queued.push_back(protocol::Event::Installed{"orvo", orvo_again()});
      rig.waker->wake();
    } else {
      rig.host->quit = true;
    }
  };
  // Blocks until the third poll sets the quit flag, and the false result is how the loop reports
  // that it ended by quitting.
  EXPECT_FALSE(rig.launcher->wait_in_tray(rig.wake.receiver));
  EXPECT_TRUE(checked_first);
  ASSERT_EQ(rig.host->notices.size(), 1u);
  EXPECT_EQ(rig.host->notices[0], (std::pair<std::string, std::string>{"Orvo 1.2.0 is available",
                                                                        "Open Zelvanor Launcher to update."}));
  EXPECT_EQ(rig.tray().tooltip(), "Zelvanor Launcher · 1 update available");
}

}  // namespace
