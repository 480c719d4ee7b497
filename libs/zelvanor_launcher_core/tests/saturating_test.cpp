/*
 * Checks arithmetic that stops at the 64-bit limits instead of overflowing, and the conversion
 * from double.
 */
#include "zelvanor_launcher_core/saturating.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace saturating = zelvanor_launcher_core::saturating;
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, AddSubStopAtTheEnds) {
  EXPECT_EQ(saturating::add(MAX - 1, 5), MAX);
  EXPECT_EQ(saturating::add(MIN + 1, -5), MIN);
  EXPECT_EQ(saturating::sub(MIN, 1), MIN);
  // The true result is 2^63, one more than MAX, so negating MIN first would overflow.
  EXPECT_EQ(saturating::sub(0, MIN), MAX);
  EXPECT_EQ(saturating::add(-3, 5), 2);
}

TEST(Saturating, IncrementAndRealNumbers) {
  EXPECT_EQ(saturating::increment(std::uint32_t{7}), 8u);
  EXPECT_EQ(saturating::increment(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
  // Halves round away from zero, NaN becomes 0, and values beyond the range, infinities included,
  // stop at the nearer end.
  struct Case {
    double value;
    std::int64_t result;
  } cases[] = {
      {2.5, 3}, {-2.5, -3}, {2.49, 2}, {9.3e18, MAX}, {-9.3e18, MIN}, {9223372036854775808.0, MAX},
      {-9223372036854775808.0, MIN}, {std::nan(""), 0}, {HUGE_VAL, MAX}, {-HUGE_VAL, MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(saturating::from_real(c.value), c.result) << c.value;
}
