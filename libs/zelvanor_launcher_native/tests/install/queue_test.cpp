/*
 * Checks the turn that lets one installer job run at a time. take() returns a Turn that holds the
 * queue until it is destroyed, and a job that has to wait reports its phases through a callback.
 * The waiting jobs run in their own threads: the main thread first waits until Waiting has been
 * reported, and only then frees the turn or cancels.
 */
#include "zelvanor_launcher_native/queue.hpp"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.hpp"

namespace queue = zelvanor_launcher_native::queue;
using zelvanor_launcher_core::protocol::JobPhase;
using namespace std::chrono_literals;

namespace {

// Phases as one job reports them, from its own thread.
struct Phases {
  // Guards the list, because the job's thread adds to it while the test's thread reads it.
  std::mutex mutex;
  std::vector<JobPhase> seen;
  queue::Progress callback() {
    // The callback keeps a pointer to this object, so the object must outlive the job that uses
    // it.
    return [this](const JobPhase& p) {
      std::lock_guard lock(mutex);
      seen.push_back(p);
    };
  }
  std::vector<JobPhase> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
  bool waiting() {
    // Works on the copy from get() and takes no lock itself; locking here as well would block
    // forever, as the mutex isn't recursive.
    auto s = get();
    return !s.empty() && s.front().is<JobPhase::Waiting>();
  }
};

// Gives up after 10 seconds without reporting it; the expectations that follow then fail.
void until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

}  // namespace

TEST(InstallerTurn, FreeTurnIsTakenSilentlyEvenByACancelledJob) {
  queue::Queue q;
  tovik_update::http::Stop stop;
  stop.cancel();  // only looked at while waiting
  Phases phases;
  {
    auto turn = q.take(stop, phases.callback(), JobPhase::Installing{});
    ASSERT_TRUE(turn);
    EXPECT_TRUE(q.busy());
  }
  EXPECT_FALSE(q.busy());
  EXPECT_TRUE(phases.get().empty());
}

TEST(InstallerTurn, WaiterReportsWaitingOnceThenItsPhase) {
  queue::Queue q;
  tovik_update::http::Stop holder_stop, waiter_stop;
  // Held in an optional so that reset() can give the turn back in the middle of the test.
  std::optional<queue::Turn> held;
  held.emplace(*q.take(holder_stop, {}, JobPhase::Installing{}));

  Phases phases;
  bool got = false;
  waiter_stop.pause();  // a pause is for downloads: the wait goes on
  std::thread waiter = base::thread::start("test-waiter", [&] {
    auto turn = q.take(waiter_stop, phases.callback(), JobPhase::Removing{});
    got = turn.has_value();
  });
  until([&] { return phases.waiting(); });
  std::this_thread::sleep_for(300ms);  // several re-checks while the turn is held
  // Still one entry: the repeated checks don't report Waiting again.
  EXPECT_EQ(phases.get().size(), 1u);
  held.reset();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(phases.get(), (std::vector<JobPhase>{JobPhase::Waiting{}, JobPhase::Removing{}}));
  EXPECT_FALSE(q.busy());
}

TEST(InstallerTurn, CancelledWaiterLeavesAtOnceAndTheHolderKeepsTheTurn) {
  queue::Queue q;
  tovik_update::http::Stop holder_stop, waiter_stop;
  auto held = q.take(holder_stop, {}, JobPhase::Installing{});
  ASSERT_TRUE(held);

  Phases phases;
  std::optional<std::string> outcome;
  std::chrono::steady_clock::time_point ended;
  std::thread waiter = base::thread::start("test-waiter", [&] {
    auto turn = q.take(waiter_stop, phases.callback(), JobPhase::Installing{});
    // Timed in the waiter's thread, so the time it takes to join isn't counted.
    ended = std::chrono::steady_clock::now();
    outcome = turn ? "turn" : turn.error().text();
  });
  until([&] { return phases.waiting(); });
  const auto cancelled = std::chrono::steady_clock::now();
  waiter_stop.cancel();
  waiter.join();
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_LT(ended - cancelled, 600ms);  // one re-check is 100 ms; margin for a loaded machine
  EXPECT_EQ(phases.get(), std::vector<JobPhase>{JobPhase::Waiting{}});
  // The holder's turn is still alive here, and the waiter that left must not have freed it.
  EXPECT_TRUE(q.busy());
}
