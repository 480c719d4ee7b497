#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "testsupport/fake_clock.hpp"
#include "shell/waker.hpp"
#include "base/log.hpp"

namespace {

using namespace zelvanor_launcher;
using namespace std::chrono_literals;
namespace log = base::log;

TEST(Waker, ABurstOfWakesLeavesOneMessage) {
  auto [sender, receiver] = wake_channel();
  auto waker = Waker::create(sender);
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) threads.emplace_back([&] {
    for (int k = 0; k < 10; ++k) waker->wake();
  });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(receiver.try_take());
  EXPECT_FALSE(receiver.try_take());
  EXPECT_EQ(receiver.wait_until(std::chrono::steady_clock::now() + 20ms), WakeReceiver::Wait::TimedOut);
}

TEST(Waker, AWakeRepaintsTheOpenWindowAndReachesAWaitingLoop) {
  auto [sender, receiver] = wake_channel();
  auto waker = Waker::create(sender);
  tovik_window::Context window;
  std::atomic<int> repaints{0};
  window.set_request_repaint_callback([&](std::chrono::nanoseconds d) {
    if (d == 0ns) ++repaints;
  });
  waker->set_window(window);
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    waker->wake();
  });
  EXPECT_EQ(receiver.wait(), WakeReceiver::Wait::Woken);
  later.join();
  EXPECT_EQ(repaints.load(), 1);
  // Once the window's loop ended, a wake only leaves the message.
  waker->set_window(std::nullopt);
  waker->wake();
  EXPECT_EQ(repaints.load(), 1);
  EXPECT_EQ(receiver.wait(), WakeReceiver::Wait::Woken);
  window.set_request_repaint_callback({});
}

TEST(Waker, TheChannelClosesWhenEverySenderIsGone) {
  auto channel = std::make_unique<WakeChannel>(wake_channel());
  WakeReceiver receiver = std::move(channel->receiver);
  {
    auto waker = Waker::create(channel->sender);
    channel.reset();
    waker->wake();
  }
  EXPECT_EQ(receiver.wait(), WakeReceiver::Wait::Woken);  // the message sent before stays
  EXPECT_EQ(receiver.wait(), WakeReceiver::Wait::Closed);
  EXPECT_EQ(receiver.wait_until(std::chrono::steady_clock::now() + 1h), WakeReceiver::Wait::Closed);
}

// The warning names what went unanswered: the tray's Quit, or the system's request to end (a
// SIGTERM), which goes the same way.
TEST(Waker, UnansweredTrayQuitEndsTheProcessAfterTheGraceTime) {
  for (const bool system : {false, true}) {
    SCOPED_TRACE(system ? "the system's request" : "the tray's Quit");
    log::Capture capture;
    auto exits = std::make_shared<std::atomic<int>>(0);
    testsupport::FakeClock clock;
    auto [sender, receiver] = wake_channel();
    auto waker = Waker::create(sender, Watchdog{clock.clock(), 2000ms, [exits] { ++*exits; }});
    if (system) {
      waker->end_requested();
    } else {
      waker->quit_from_tray();
    }
    for (int i = 0; i < 500 && exits->load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(exits->load(), 1);
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{2000ms});
    EXPECT_FALSE(waker->quitting());
    EXPECT_EQ(capture.messages(log::Level::Warn),
              std::vector<std::string>{system ? "the window did not answer the system's request to end: exiting"
                                              : "the window did not answer a quit from the tray: exiting"});
  }
}

TEST(Waker, AnsweredTrayQuitLetsTheProcessLive) {
  auto exits = std::make_shared<std::atomic<int>>(0);
  auto [sender, receiver] = wake_channel();
  // The grace time ends when the test opens it, after the answer, however slow the machine.
  std::promise<void> grace_over;
  std::shared_future<void> over = grace_over.get_future().share();
  auto clock = zelvanor_launcher_core::clock::Clock::system();
  clock.sleep = [over](std::chrono::milliseconds) { over.wait(); };
  auto waker = Waker::create(sender, Watchdog{clock, 200ms, [exits] { ++*exits; }});
  waker->quit_from_tray();
  waker->quit_from_tray();  // two watchdogs: neither finds the flag set once it is answered
  waker->answer_quit();
  grace_over.set_value();
  // Each watchdog holds the waker until it has looked at the flag and ended.
  for (int i = 0; i < 3000 && waker.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waker.use_count(), 1);
  EXPECT_EQ(exits->load(), 0);
}

}  // namespace
