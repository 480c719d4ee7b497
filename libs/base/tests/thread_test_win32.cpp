// Threads on Windows: many started at once from several threads, as the backend's workers, the
// sweeps, the process readers and the notifications start them while the window opens.
//
// Where `pthread_detach` of the MinGW runtime's pthreads layer (winpthreads) races the thread's
// own end, a later thread can start with another's body: that body runs twice (its state freed
// twice) and the later thread's own never runs. In the program that freed a worker's state under
// it and damaged the heap. The fault is the runtime's, not Wine's: under the same Wine, threads
// that _beginthreadex starts and CloseHandle lets go never lose or repeat a body, and those are
// what `start_detached` and `let_go` use now.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.hpp"

namespace {

constexpr int STARTERS = 4;

// How often each body ran, and a wait for all of them that ends on progress, not on a clock.
struct Runs {
  explicit Runs(int per_starter) : each(per_starter), counts(static_cast<std::size_t>(STARTERS * per_starter)) {}
  const int each;
  std::vector<std::atomic<int>> counts;
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;

  void ran(int starter, int i) {
    counts[static_cast<std::size_t>(starter * each + i)].fetch_add(1);
    std::lock_guard lock(mutex);
    ++done;
    changed.notify_all();
  }
  // Whether every body had run once the count stopped moving for a minute.
  bool wait_all() {
    std::unique_lock lock(mutex);
    for (;;) {
      const int seen = done;
      if (seen >= STARTERS * each) return true;
      if (!changed.wait_for(lock, std::chrono::minutes(1), [&] { return done != seen; })) return false;
    }
  }
  // Bodies that never ran and bodies that ran more than once.
  std::pair<int, int> missing_and_repeated() const {
    int missing = 0, repeated = 0;
    for (const auto& c : counts) {
      if (c.load() == 0) ++missing;
      if (c.load() > 1) ++repeated;
    }
    return {missing, repeated};
  }
};

template <typename Start>
void start_from_several_threads(Runs& runs, Start start) {
  std::vector<std::thread> starters;
  for (int s = 0; s < STARTERS; ++s) {
    starters.emplace_back([&runs, &start, s] {
      for (int i = 0; i < runs.each; ++i) start(runs, s, i);
    });
  }
  for (auto& t : starters) t.join();
}

}  // namespace

TEST(ThreadWindows, DetachedThreadsStartedTogetherEachRunTheirOwnBodyOnce) {
  auto runs = std::make_unique<Runs>(1500);
  start_from_several_threads(*runs, [](Runs& r, int s, int i) {
    base::thread::start_detached("burst", [&r, s, i] { r.ran(s, i); });
  });
  EXPECT_TRUE(runs->wait_all());
  EXPECT_TRUE(base::thread::wait_for_detached(std::chrono::minutes(1)));
  EXPECT_EQ(runs->missing_and_repeated(), std::make_pair(0, 0));
}

TEST(ThreadWindows, JoinableThreadsLetGoTogetherEachRunTheirOwnBodyOnce) {
  // Kept to the process's end: nothing says when the last of these threads has left `ran`.
  auto* runs = new Runs(500);
  start_from_several_threads(*runs, [](Runs& r, int s, int i) {
    base::thread::let_go(base::thread::start("burst", [&r, s, i] { r.ran(s, i); }));
  });
  EXPECT_TRUE(runs->wait_all());
  EXPECT_EQ(runs->missing_and_repeated(), std::make_pair(0, 0));
}
