/*
 * Checks that ZL_TRY and ZL_CHECK hand the first failure to the caller unchanged, using a chain
 * that parses a digit, demands an even one and doubles it.
 */
#include "zelvanor_launcher_core/result.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {
using zelvanor_launcher_core::Result;
using zelvanor_launcher_core::Status;

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return zelvanor_launcher_core::fail(std::string("not a digit: ") + c);
  return c - '0';
}
Status must_be_even(int n) {
  if (n % 2) return zelvanor_launcher_core::fail("odd");
  return {};
}
Result<int> doubled_even_digit(char c) {
  ZL_TRY(int n, parse_digit(c));
  // For '3' this returns "odd" and the doubling is never reached.
  ZL_CHECK(must_be_even(n));
  return n * 2;
}
}  // namespace

TEST(ResultPropagation, TryBindsTheValueAndCheckPassesFailuresUp) {
  EXPECT_EQ(doubled_even_digit('4'), 8);
  EXPECT_EQ(doubled_even_digit('x'), zelvanor_launcher_core::fail("not a digit: x"));
  EXPECT_EQ(doubled_even_digit('3'), zelvanor_launcher_core::fail("odd"));
}
