/*
 * Pins down when a kept answer is reused or read again, using a clock moved by hand and a counter
 * of real reads.
 */
#include <gtest/gtest.h>

#include "zelvanor_launcher_ui/host_cache.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Kept, AnswersFromWhatItKeptForASecondAndReadsAgainWhenForgotten) {
  Clock::time_point now{100s};
  int reads = 0;
  bool state = false;
  zelvanor_launcher_ui::Kept<std::optional<bool>> kept(1s, [&] { return now; });
  auto ask = [&] {
    return kept.get([&] {
      ++reads;
      return std::optional<bool>(state);
    });
  };
  EXPECT_EQ(ask(), false);
  state = true;
  now += 999ms;
  EXPECT_EQ(ask(), false) << "kept";
  EXPECT_EQ(reads, 1);
  // The age now equals the limit exactly, which already counts as expired.
  now += 1ms;
  EXPECT_EQ(ask(), true) << "a second old: read again";
  EXPECT_EQ(reads, 2);
  state = false;
  // The clock stands still here, so only forget can cause the third read.
  kept.forget();
  EXPECT_EQ(ask(), false);
  EXPECT_EQ(reads, 3);
}

}  // namespace
