/*
 * Runs real threads to check that the body runs under the given name and that what it throws
 * reaches the failure handler as text.
 */
#include "tovik_update/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <stdexcept>

#include "base/log.hpp"

namespace zlog = base::log;
using tovik_update::thread::start;

TEST(Thread, RunsNamedAndCatchesWhatItsBodyThrows) {
  zlog::Capture capture;
  std::string seen_name;
  std::string failure;
  auto t = start(
      "a-rather-long-worker-name",
      [&] {
        char buf[32] = {};
        ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
        seen_name = buf;
        throw std::runtime_error("boom");
      },
      [&](const std::string& what) { failure = what; });
  t.join();
  // Linux keeps 15 characters of a thread name, so the 25-character name is cut here, while the
  // log line below has it whole.
  EXPECT_EQ(seen_name, "a-rather-long-w");
  EXPECT_EQ(failure, "boom");
  EXPECT_TRUE(capture.contains(zlog::Level::Error, "thread a-rather-long-worker-name failed: boom"));
}

TEST(Thread, DetachedThreadRunsItsBodyAndSurvivesANonStandardThrow) {
  std::promise<void> ran;
  auto done = ran.get_future();
  std::promise<std::string> failed;
  auto failure = failed.get_future();
  tovik_update::thread::start_detached(
      "detached", [&] {
        ran.set_value();
        throw 42;
      },
      [&](const std::string& what) { failed.set_value(what); });
  // A detached thread can't be joined, so the test waits on the two futures.
  done.get();
  EXPECT_EQ(failure.get(), "unknown exception");
}
