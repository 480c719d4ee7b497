/*
 * Checks how failures travel through `ZL_TRY` and `ZL_CHECK`, how outcomes compare, and how errors
 * print. Small functions that fail on purpose are chained, so that an error made at the bottom has
 * to reach the caller with its text and kind intact.
 */
#include "base/result.hpp"

#include <fmt/format.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {
using base::Result;
using base::Status;

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return base::fail(std::string("not a digit: ") + c);
  return c - '0';
}
Status must_be_even(int n) {
  if (n % 2) return base::fail("odd");
  return {};
}
// '4' parses to 4, passes the even check and gives 8. 'x' returns at the first step, before `n`
// exists for the second; '3' parses but returns with "odd".
Result<int> doubled_even_digit(char c) {
  ZL_TRY(int n, parse_digit(c));
  ZL_CHECK(must_be_even(n));
  return n * 2;
}
}  // namespace

TEST(ResultPropagation, TryBindsTheValueAndCheckPassesFailuresUp) {
  EXPECT_EQ(doubled_even_digit('4'), 8);
  EXPECT_EQ(doubled_even_digit('x'), base::fail("not a digit: x"));
  EXPECT_EQ(doubled_even_digit('3'), base::fail("odd"));
}

TEST(ResultKind, TravelsUpUnchangedAndNeverComesFromTheWording) {
  using base::ErrorKind;
  const auto stopped = [](ErrorKind kind) -> Status { return base::fail(kind, "paused"); };
  const auto passed_up = [&](ErrorKind kind) -> Result<int> {
    ZL_CHECK(stopped(kind));
    return 1;
  };
  // Together with `passed_up` this takes the error from a `Status` through a `Result<int>` and
  // back into a `Status`, so the kind has to survive both changes of type.
  const auto bound = [&](ErrorKind kind) -> Status {
    ZL_TRY(int n, passed_up(kind));
    (void)n;
    return {};
  };
  const ErrorKind kinds[] = {ErrorKind::Paused, ErrorKind::Cancelled, ErrorKind::InstallCancelled, ErrorKind::Other};
  for (const ErrorKind kind : kinds) {
    const Status r = bound(kind);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), kind);
    EXPECT_EQ(r.error().text(), "paused");
    // Outcomes are equal on text and kind: the same words of another kind are another outcome.
    EXPECT_EQ(r, base::fail(kind, "paused"));
    for (const ErrorKind other : kinds) {
      if (other != kind) {
        EXPECT_NE(r, base::fail(other, "paused"));
      }
    }
    EXPECT_NE(r, base::fail(kind, "cancelled"));
  }
  EXPECT_EQ(must_be_even(3).error().kind(), ErrorKind::Other);
  // Without an explicit kind the error is `Other`, even when its words match those of a paused
  // one.
  const Status same_words = base::fail("paused");
  EXPECT_EQ(same_words.error().kind(), ErrorKind::Other);
}

TEST(ResultText, AFailureIsShownAsItsWordsWhateverItsKindInTheLogAndInStreams) {
  const base::Error paused(base::ErrorKind::Paused, "paused");
  // The width applies to the text: "paused" has six characters, so `>8` puts two spaces before it.
  EXPECT_EQ(fmt::format("job stopped: {}; [{:>8}]", paused, paused), "job stopped: paused; [  paused]");
  std::ostringstream out;
  out << paused << '/' << base::Error("disk full");
  EXPECT_EQ(out.str(), "paused/disk full");
}
