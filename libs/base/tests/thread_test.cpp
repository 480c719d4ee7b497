/*
 * Checks the thread helpers: naming, reporting what a body throws, waiting for detached threads,
 * and letting a joinable one go. Promises and futures fix the order of events between threads, so
 * the tests don't depend on how fast a thread starts.
 */
#include "base/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"

namespace zlog = base::log;
using base::thread::start;

TEST(Thread, RunsNamedAndCatchesWhatItsBodyThrows) {
  zlog::Capture capture;
  std::string seen_name;
  std::string failure;
  auto t = start(
      "a-rather-long-worker-name",
      [&] {
        char buf[32] = {};
        ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
        // Linux keeps 15 characters of a thread name plus the terminator, hence the shortened name
        // expected here, while the log line carries the full one.
        seen_name = buf;
        throw std::runtime_error("boom");
      },
      [&](const std::string& what) { failure = what; });
  // Both strings are written on the other thread without a lock; only after the join may they be
  // read.
  t.join();
  EXPECT_EQ(seen_name, "a-rather-long-w");
  EXPECT_EQ(failure, "boom");
  EXPECT_TRUE(capture.contains(zlog::Level::Error, "thread a-rather-long-worker-name failed: boom"));
}

TEST(Thread, DetachedThreadRunsItsBodyAndSurvivesANonStandardThrow) {
  std::promise<void> ran;
  auto done = ran.get_future();
  std::promise<std::string> failed;
  auto failure = failed.get_future();
  base::thread::start_detached(
      "detached", [&] {
        ran.set_value();
        throw 42;
      },
      [&](const std::string& what) { failed.set_value(what); });
  done.get();
  // Nothing can join a detached thread, so this future is what waits for the failure handler. An
  // `int` carries no message, so a fixed text stands in.
  EXPECT_EQ(failure.get(), "unknown exception");
}

// Set when the last copy of the capture that holds it goes.
struct ReleaseFlag {
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  struct Marker {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Marker() {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow tear-down, as an HTTP client's
      *flag = true;
    }
  };
  std::shared_ptr<Marker> marker = std::make_shared<Marker>(Marker{released});
};

TEST(Thread, WaitingForDetachedThreadsCoversWhatTheirBodiesCapturedAndGivesUpAtItsLimit) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  ReleaseFlag flag;
  base::thread::start_detached("held", [marker = std::move(flag.marker), go] { go.wait(); });
  // A thread that may block for the process's whole life is not waited for.
  std::promise<void> unblock;
  std::shared_future<void> lasting = unblock.get_future().share();
  base::thread::start_detached("lasting", [lasting] { lasting.wait(); }, {}, base::thread::AtExit::Leave);
  // "held" is still blocked on `go`, so the wait must run out and return false.
  EXPECT_FALSE(base::thread::wait_for_detached(std::chrono::milliseconds(20)));
  EXPECT_EQ(base::thread::running_detached(), std::vector<std::string>{"held"});
  release.set_value();
  // "lasting" is still blocked here, so success shows that `AtExit::Leave` keeps it out of the
  // wait.
  EXPECT_TRUE(base::thread::wait_for_detached(std::chrono::seconds(30)));
  EXPECT_TRUE(*flag.released);
  EXPECT_TRUE(base::thread::running_detached().empty());
  unblock.set_value();
}

TEST(Thread, ALetGoThreadRunsToItsEndAndAnEmptyOneIsNothing) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  // Shared with the thread, because the test may return while the thread is still inside
  // `set_value`.
  auto ended = std::make_shared<std::promise<void>>();
  auto end = ended->get_future();
  base::thread::let_go(start("let-go", [go, ended] {
    go.wait();
    ended->set_value();
  }));
  base::thread::let_go(std::thread());
  release.set_value();
  end.get();
}
