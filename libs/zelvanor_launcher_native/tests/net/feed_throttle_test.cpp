/*
 * Checks how requests to a feed are spaced out: how long a caller must wait before the next one,
 * and how each result moves that time. A throttle starts from a Saved triple (earliest time,
 * failure count, throttle count), takes note of a request with started and of its result with
 * finished, and wait combines both into seconds. The current time and the jitter are passed in, so
 * the results are exact numbers around one fixed instant. The file tests also check which texts
 * load and when a changed value is written back.
 */
#include "zelvanor_launcher_native/feed_throttle.hpp"

#include <chrono>
#include <fstream>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "base/log.hpp"

namespace {

using namespace zelvanor_launcher_native::feed_throttle;
namespace log = base::log;
using testsupport::TempDir;

// The JSON texts below spell this instant out in digits, such as 1800000100 for now + 100, so a
// change here has to be made there too.
constexpr std::int64_t THROTTLE_NOW = 1'800'000'000;
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

const FeedOutcome OK{FeedOutcome::Succeeded{}};
// The optional value is a wait in seconds, not a point in time: failed(300) means 300 seconds from
// the moment given to finished.
FeedOutcome failed(std::optional<std::int64_t> retry = std::nullopt) { return {FeedOutcome::Failed{retry}}; }
FeedOutcome throttled(std::optional<std::int64_t> retry = std::nullopt) { return {FeedOutcome::Throttled{retry}}; }

// A throttle past its start-up phase, its ten requests long out of the window.
FeedThrottle settled_throttle(Saved saved = {}) {
  FeedThrottle t(std::nullopt, saved);
  // The tenth started call is what ends start-up. No finished call is made, so the counts in
  // `saved` reach the test unchanged.
  for (int i = 0; i < 10; ++i) t.started(0);
  return t;
}

TEST(FeedThrottleFile, LoadsStrictly) {
  const std::string ahead_40h = std::to_string(THROTTLE_NOW + 40 * 3600);
  const std::string ahead_36h = std::to_string(THROTTLE_NOW + 129600);
  // A missing key counts as zero and an unknown key is skipped. A known key that is repeated, has
  // the wrong type or doesn't fit its integer type voids the whole file, including the good
  // `throttles` value beside it.
  const std::vector<std::pair<std::string, Saved>> cases = {
      {R"({"not_before":1800000100,"failures":2,"throttles":1})", {THROTTLE_NOW + 100, 2, 1}},
      {R"( {"throttles":3} )", {0, 0, 3}},
      {R"({"failures":1,"other":[1,2,{"x":null}]})", {0, 1, 0}},
      {R"({"not_before":)" + ahead_36h + R"(,"failures":4})", {THROTTLE_NOW + 129600, 4, 0}},
      // Too far ahead or negative: the time goes, the counts stay.
      {R"({"not_before":)" + ahead_40h + R"(,"failures":5,"throttles":6})", {0, 5, 6}},
      {R"({"not_before":-1,"failures":5})", {0, 5, 0}},
      {R"({"failures":4294967295})", {0, U32_MAX, 0}},
      // Unreadable files give all zeros.
      {R"({"failures":-1,"throttles":2})", {}},
      {R"({"failures":1.5,"throttles":2})", {}},
      {R"({"failures":1.0,"throttles":2})", {}},
      {R"({"failures":4294967296,"throttles":2})", {}},
      {R"({"not_before":9223372036854775808,"throttles":2})", {}},
      {R"({"failures":1,"failures":1,"throttles":2})", {}},
      {R"({"failures":"1","throttles":2})", {}},
      {R"({"failures":null,"throttles":2})", {}},
      {R"({"throttles":2} x)", {}},
      {R"({"throttles":2)", {}},
      {"\xEF\xBB\xBF{\"throttles\":2}", {}},
      {R"([1,2,3])", {}},
      {"", {}},
  };
  TempDir dir;
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto path = dir.write("feed-throttle.json", text);
    const auto t = FeedThrottle::load(path, THROTTLE_NOW);
    EXPECT_EQ((Saved{t.not_before(), t.failures(), t.throttles()}), expected);
    EXPECT_EQ(t.path(), path);
    // The phase and the recent requests aren't part of the file, so a loaded throttle begins in
    // start-up even with high counts.
    EXPECT_FALSE(t.settled());
    EXPECT_EQ(t.sent(), 0u);
    EXPECT_TRUE(t.recent().empty());
  }
  const auto missing = FeedThrottle::load(dir.path() / "absent.json", THROTTLE_NOW);
  EXPECT_EQ((Saved{missing.not_before(), missing.failures(), missing.throttles()}), Saved{});
  // A saturating bound: a huge `now` doesn't wrap the 36-hour limit.
  const auto path = dir.write("feed-throttle.json", R"({"not_before":9223372036854775807})");
  // Now is the maximum minus 5, so adding 129600 would overflow. With the bound held at the
  // maximum, the saved time just meets it and is kept.
  EXPECT_EQ(FeedThrottle::load(path, std::numeric_limits<std::int64_t>::max() - 5).not_before(),
            std::numeric_limits<std::int64_t>::max());
}

TEST(FeedThrottleFile, WritesExactCompactText) {
  // Writing does no range check: -5 goes out as it is, while loading drops a negative time.
  EXPECT_EQ(saved_text({-5, 0, U32_MAX}), R"({"not_before":-5,"failures":0,"throttles":4294967295})");
  const Saved saved{THROTTLE_NOW, 7, 2};
  EXPECT_EQ(read_saved(saved_text(saved)), saved);
}

TEST(FeedThrottleWait, Paces) {
  // Empty `recent`: only `not_before` counts.
  EXPECT_EQ(FeedThrottle(std::nullopt, {THROTTLE_NOW + 30, 0, 0}).wait(THROTTLE_NOW), 30);
  EXPECT_EQ(FeedThrottle(std::nullopt, {THROTTLE_NOW - 30, 0, 0}).wait(THROTTLE_NOW), 0);
  // The true difference doesn't fit in 64 bits, so the wait stops at the largest value.
  EXPECT_EQ(FeedThrottle(std::nullopt, {std::numeric_limits<std::int64_t>::max(), 0, 0})
                .wait(std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<std::int64_t>::max());

  // Start-up steps by failures: 1, 2, 4, 8, 16, then 32 seconds.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> steps = {{0, 1}, {1, 2}, {2, 4}, {3, 8},
                                                                      {4, 16}, {5, 32}, {9, 32}, {U32_MAX, 32}};
  // The doubling ends at 2^5 = 32, so nine failures give 32 and not 512. U32_MAX guards against
  // shifting by the bare count, which would be undefined.
  for (const auto& [failures, step] : steps) {
    SCOPED_TRACE(failures);
    FeedThrottle t(std::nullopt, {0, failures, 0});
    t.started(THROTTLE_NOW);
    EXPECT_EQ(t.wait(THROTTLE_NOW), step);
    EXPECT_EQ(t.wait(THROTTLE_NOW + step), 0);
  }
  FeedThrottle three(std::nullopt, {0, 3, 0});
  three.started(THROTTLE_NOW - 5);
  // The 8-second step runs from the start of the last request: 5 seconds have passed, so 3 remain.
  EXPECT_EQ(three.wait(THROTTLE_NOW), 3);
  FeedThrottle nine(std::nullopt, {0, 9, 0});
  nine.started(THROTTLE_NOW - 40);
  EXPECT_EQ(nine.wait(THROTTLE_NOW), 0);
  // A later `not_before` wins over the step.
  FeedThrottle held(std::nullopt, {THROTTLE_NOW + 100, 0, 0});
  held.started(THROTTLE_NOW);
  EXPECT_EQ(held.wait(THROTTLE_NOW), 100);
  // An entry from the future (the clock went back) still counts as recent.
  FeedThrottle future(std::nullopt, {});
  future.started(THROTTLE_NOW + 10);
  // The step is added to the entry's own time: 10 seconds ahead plus the first step of 1 gives 11.
  EXPECT_EQ(future.wait(THROTTLE_NOW), 11);

  // Settled: one request a minute.
  auto settled = settled_throttle();
  settled.started(THROTTLE_NOW - 20);
  EXPECT_EQ(settled.wait(THROTTLE_NOW), 40);
  EXPECT_EQ(settled.wait(THROTTLE_NOW + 40), 0);
  EXPECT_EQ(settled.recent().size(), 1u);  // the older entries fell out of the window
}

TEST(FeedThrottleStartup, TenthRequestSettlesEvenWhenAllFailed) {
  FeedThrottle t(std::nullopt, {});
  std::int64_t at = THROTTLE_NOW;
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(t.settled()) << i;
    ASSERT_EQ(t.wait(at), 0) << i;
    t.started(at);
    // The tenth request gets no result yet, so the checks after the loop see a throttle settled by
    // started alone.
    if (i == 9) break;
    t.finished(failed(), at, 0.99);
    // Start-up failures wait only their step, not a back-off.
    EXPECT_EQ(t.not_before(), at) << i;
    // After the first failure the step is 2 seconds, then 4, 8, 16, and 32 from the fifth failure
    // on.
    at += t.wait(at);
  }
  EXPECT_TRUE(t.settled());
  EXPECT_EQ(t.sent(), 10u);
  EXPECT_EQ(t.wait(at), 60);
  EXPECT_EQ(t.wait(at + 30), 30);
  t.finished(failed(), at, 0.5);  // the tenth failure: 120 × 2^9, capped at 3600
  EXPECT_EQ(t.failures(), 10u);
  EXPECT_EQ(t.wait(at), 3600);
  EXPECT_EQ(t.sent(), 10u);
}

TEST(FeedThrottleBackoff, ConsecutiveOutcomesInSettledPhase) {
  // Both rows double until their cap, 3600 and 21600 seconds. The sixth value is the first one cut
  // in each: 120 × 32 = 3840 and 900 × 32 = 28800.
  const std::vector<std::int64_t> after_failures = {120, 240, 480, 960, 1920, 3600, 3600, 3600};
  const std::vector<std::int64_t> after_throttles = {900, 1800, 3600, 7200, 14400, 21600, 21600, 21600};
  auto f = settled_throttle();
  auto h = settled_throttle();
  // All results arrive at the same instant, which shows that a new back-off is counted from now
  // and replaces the earlier time instead of adding to it.
  for (std::size_t i = 0; i < after_failures.size(); ++i) {
    SCOPED_TRACE(i);
    f.finished(failed(), THROTTLE_NOW, 0.5);  // jitter 0.5: factor 1.0
    EXPECT_EQ(f.not_before(), THROTTLE_NOW + after_failures[i]);
    EXPECT_EQ(f.failures(), i + 1);
    h.finished(throttled(), THROTTLE_NOW, 0.0);  // jitter 0: factor 1.0
    EXPECT_EQ(h.not_before(), THROTTLE_NOW + after_throttles[i]);
    EXPECT_EQ(h.throttles(), i + 1);
    EXPECT_EQ(h.failures(), 0u);
  }
  // A failure clears the throttle count; a 429 leaves the failure count.
  auto mixed = settled_throttle({0, 2, 0});
  mixed.finished(throttled(), THROTTLE_NOW, 0.0);
  mixed.finished(throttled(), THROTTLE_NOW, 0.0);
  EXPECT_EQ(mixed.failures(), 2u);
  EXPECT_EQ(mixed.not_before(), THROTTLE_NOW + 1800);
  mixed.finished(failed(), THROTTLE_NOW, 0.5);
  EXPECT_EQ(mixed.throttles(), 0u);
  // The saved failure count of 2 becomes 3, so the wait is 120 × 2^2 = 480. It replaces the 1800
  // of the last 429 although it ends sooner.
  EXPECT_EQ(mixed.not_before(), THROTTLE_NOW + 480);
  // A success clears the time as well as both counts, so a pending back-off ends at once.
  mixed.finished(OK, THROTTLE_NOW, 0.5);
  EXPECT_EQ((Saved{mixed.not_before(), mixed.failures(), mixed.throttles()}), Saved{});
}

TEST(FeedThrottleBackoff, JitterAndRetryAfter) {
  struct Case {
    FeedOutcome outcome;
    double jitter;
    std::int64_t wait;
  };
  // Jitter scales a failure's back-off by 0.8 to 1.2 and a 429's wait by 1.0 to 1.5. After a
  // failure, the longer of the scaled back-off and the server's time wins, and the server's time
  // isn't scaled. After a 429, the longer of base and server time is picked first and then scaled:
  // 5000 × 1.5 = 7500.
  const std::vector<Case> cases = {
      {failed(), 0.0, 96},                      // 0.8 × 120
      {failed(), 0.999999, 144},                // just under 1.2 × 120
      {failed(), 0.25, 108},                    // 0.9 × 120
      {failed(300), 0.999999, 300},             // the server's time is longer
      {failed(90), 0.0, 96},                    // the back-off is longer
      {failed(86400), 0.0, 86400},              // honoured up to a day
      {failed(86401), 0.0, 96},                 // beyond: ignored
      {failed(-5), 0.0, 96},                    // negative: ignored
      {throttled(600), 0.0, 900},               // not above the base
      {throttled(600), 0.999999, 1350},
      {throttled(5000), 0.0, 5000},
      {throttled(5000), 0.999999, 7500},
      {throttled(90000), 0.0, 900},
      {throttled(-1), 0.5, 1125},
      {failed(), std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jitter);
    SCOPED_TRACE(c.wait);
    auto t = settled_throttle();
    t.finished(c.outcome, THROTTLE_NOW, c.jitter);
    // Fractions aren't simply cut off: 120 × 1.1999996 is just below 144 and still gives 144. A
    // jitter that isn't a number gives no wait at all.
    EXPECT_EQ(t.not_before() - THROTTLE_NOW, c.wait);
    EXPECT_TRUE(t.settled());
  }
  // Start-up phase: a failure waits only for a retry-after; a 429 settles.
  FeedThrottle fresh(std::nullopt, {});
  fresh.finished(failed(300), THROTTLE_NOW, 0.9);
  EXPECT_EQ(fresh.not_before(), THROTTLE_NOW + 300);
  EXPECT_FALSE(fresh.settled());
  // The 429 settles the throttle although started was never called on it.
  fresh.finished(throttled(), THROTTLE_NOW, 0.0);
  EXPECT_EQ(fresh.not_before(), THROTTLE_NOW + 900);
  EXPECT_TRUE(fresh.settled());
}

TEST(FeedThrottleBackoff, CountsSaturate) {
  auto t = settled_throttle({0, U32_MAX, U32_MAX});
  // A count that wrapped to 0 would restart the back-off at its shortest wait, so it stays at the
  // maximum.
  t.finished(failed(), THROTTLE_NOW, 0.5);
  EXPECT_EQ(t.failures(), U32_MAX);
  EXPECT_EQ(t.not_before(), THROTTLE_NOW + 3600);
  auto h = settled_throttle({0, 0, U32_MAX});
  h.finished(throttled(), THROTTLE_NOW, 0.0);
  EXPECT_EQ(h.throttles(), U32_MAX);
  EXPECT_EQ(h.not_before(), THROTTLE_NOW + 21600);
  auto far = settled_throttle();
  // Adding 900 seconds here would overflow, so the time is held at the maximum.
  far.finished(throttled(), std::numeric_limits<std::int64_t>::max() - 10, 0.0);
  EXPECT_EQ(far.not_before(), std::numeric_limits<std::int64_t>::max());
}

TEST(FeedThrottleSave, WritesOnlyWhenPersistedValuesChange) {
  TempDir dir;
  // The `cache` folder doesn't exist yet, so the first write has to create it.
  const auto path = dir.path() / "cache" / "feed-throttle.json";
  auto t = FeedThrottle::load(path, THROTTLE_NOW);
  t.finished(OK, THROTTLE_NOW, 0.5);  // already zero: nothing written
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(t.settled());

  // The success above ended start-up, so this failure gets the full 120 seconds. The reloaded
  // `startup` below is in start-up again, and there the same failure sets the time to now.
  t.finished(failed(), THROTTLE_NOW, 0.5);
  EXPECT_EQ(dir.read(path), R"({"not_before":1800000120,"failures":1,"throttles":0})");
  // Loading it back gives the same state.
  const auto again = FeedThrottle::load(path, THROTTLE_NOW);
  EXPECT_EQ((Saved{again.not_before(), again.failures(), again.throttles()}), (Saved{THROTTLE_NOW + 120, 1, 0}));

  t.finished(OK, THROTTLE_NOW, 0.5);
  EXPECT_EQ(dir.read(path), R"({"not_before":0,"failures":0,"throttles":0})");

  // A start-up failure without retry-after sets `not_before` to now: a change, so a write.
  auto startup = FeedThrottle::load(path, THROTTLE_NOW);
  startup.finished(failed(), THROTTLE_NOW, 0.5);
  EXPECT_EQ(dir.read(path), R"({"not_before":1800000000,"failures":1,"throttles":0})");
}

TEST(FeedThrottleSave, FailedWriteIsLoggedAndKeepsValues) {
  TempDir dir;
  // A path below a plain file can't be created whatever rights the test runs with, unlike one in a
  // folder that is merely write-protected.
  const auto blocker = dir.write("blocker", "a file where a folder should be");
  FeedThrottle t(blocker / "feed-throttle.json", {});
  log::Capture capture;
  t.finished(throttled(), THROTTLE_NOW, 0.0);
  // The back-off must hold in memory even when it can't be saved, or the next request could go out
  // too early.
  EXPECT_EQ(t.not_before(), THROTTLE_NOW + 900);
  EXPECT_EQ(t.throttles(), 1u);
  const auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher_native::feed_throttle");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("couldn't save the Zelvanor API backoff: ")) << warnings[0];

  // Memory-only throttles never write.
  FeedThrottle memory;
  memory.finished(failed(), THROTTLE_NOW, 0.5);
  EXPECT_EQ(memory.failures(), 1u);
}

TEST(FeedThrottleClock, JitterAndNow) {
  std::set<double> seen;
  for (int i = 0; i < 1000; ++i) {
    const double j = jitter();
    ASSERT_GE(j, 0.0);
    ASSERT_LT(j, 1.0);
    seen.insert(j);
  }
  // A few equal draws are tolerated, but a constant or very coarse source fails.
  EXPECT_GT(seen.size(), 990u);
  // Bracketed by the clock now() reads: time() reads a coarse clock that can
  // still show the previous second.
  const auto system_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t before = system_seconds();
  const std::int64_t t = zelvanor_launcher_native::now();
  EXPECT_GE(t, before);
  EXPECT_LE(t, system_seconds());
}

}  // namespace
