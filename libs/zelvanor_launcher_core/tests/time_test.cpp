/*
 * Checks the conversion of timestamps to Unix seconds and the calendar arithmetic between day
 * numbers and civil dates. A table covers the timestamp parser, both accepted forms and refusals.
 * The calendar functions are checked against known dates, at the ends of their range, and against
 * each other in a round trip.
 */
#include "zelvanor_launcher_core/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace time_ = zelvanor_launcher_core::time;

TEST(Time, ParseRfc3339) {
  const std::optional<std::int64_t> none;
  // Offsets are subtracted, so 14:00 at +02:00 is 12:00 UTC, and a time without an offset counts
  // as UTC. Fractions are dropped, even an empty one after the dot. Second 60 is accepted and runs
  // into the next minute: 23:59:60 on 1 March gives 1709337600, which is midnight of 2 March. Day
  // 31 is the limit whatever the month, so 30 February rolls over but day 32 is refused.
  const struct {
    std::string in;
    std::optional<std::int64_t> out;
  } cases[] = {
      {"2024-03-01T12:00:00Z", 1709294400},
      {"2024-03-01 12:00:00Z", 1709294400},
      {"2024-03-01t12:00:00z", 1709294400},
      {"2024-03-01T12:00:00.999z", 1709294400},
      {"2024-03-01T12:00:00.Z", 1709294400},
      {"2024-03-01T12:00:00", 1709294400},
      {"  2024-03-01T12:00:00Z\n", 1709294400},
      {"\xE3\x80\x80" "2024-03-01T12:00:00Z", 1709294400},  // ideographic space
      {"2024-03-01T14:00:00+02:00", 1709294400},
      {"2024-03-01T07:00:00-05:00", 1709294400},
      {"2024-03-01T12:30:00+00:30", 1709294400},
      {"2024-02-30T00:00:00Z", 1709251200},  // rolls over to 2024-03-01
      {"2024-03-01T23:59:60Z", 1709337600},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2024-13-01T00:00:00Z", none},
      {"2024-00-01T00:00:00Z", none},
      {"2024-01-32T00:00:00Z", none},
      {"2024-01-00T00:00:00Z", none},
      {"2024-01-01T24:00:00Z", none},
      {"2024-01-01T00:60:00Z", none},
      {"2024-01-01T00:00:61Z", none},
      {"2024-03-01T12:00Z", none},
      {"2024/03/01T12:00:00Z", none},
      {"2024-03-01X12:00:00Z", none},
      {"2024-03-01T12:00:00+0200", none},
      {"2024-03-01T12:00:00+02:00Z", none},
      {"2024-03-01T12:00:00.5+", none},
      {"2024-03-01T12:00:00ZZ", none},
      {"+024-03-01T12:00:00Z", none},
      {"2024-03-01T1 :00:00Z", none},
      {"2024-03-01T12:00:00+xx:00", none},
      {"", none},
      {"2024-03-01T12:00:00\xFF", none},
  };
  for (const auto& c : cases) EXPECT_EQ(time_::parse_rfc3339(c.in), c.out) << c.in;
}

TEST(Time, CivilDates) {
  EXPECT_EQ(time_::days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(time_::days_from_civil(2000, 2, 29), 11016);
  // The day is a plain offset from the start of the month, so 0 is the last day of the month
  // before, and 366 counted from January 2023 lands on 1 January 2024.
  EXPECT_EQ(time_::days_from_civil(2024, 3, 0), time_::days_from_civil(2024, 2, 29));
  EXPECT_EQ(time_::days_from_civil(2023, 2, 29), time_::days_from_civil(2023, 3, 1));
  EXPECT_EQ(time_::days_from_civil(2023, 1, 366), time_::days_from_civil(2024, 1, 1));
  // The year must lie within -9999 to 9999 and the month within 1 to 12. The resulting date is
  // held to the same years, which is why day 32 of the last December and day 0 of the first
  // January fail.
  EXPECT_FALSE(time_::days_from_civil(10000, 1, 1));
  EXPECT_FALSE(time_::days_from_civil(-10000, 12, 31));
  EXPECT_FALSE(time_::days_from_civil(2024, 0, 1));
  EXPECT_FALSE(time_::days_from_civil(2024, 13, 1));
  EXPECT_TRUE(time_::days_from_civil(9999, 12, 31));
  EXPECT_FALSE(time_::days_from_civil(9999, 12, 32));  // rolls out of range
  EXPECT_TRUE(time_::days_from_civil(-9999, 1, 1));
  EXPECT_FALSE(time_::days_from_civil(-9999, 1, 0));
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  // The extreme day numbers must yield no value rather than overflow in the offset arithmetic.
  EXPECT_FALSE(time_::days_from_civil(2024, 1, min));
  EXPECT_FALSE(time_::days_from_civil(2024, 1, max));

  using D = time_::CivilDate;
  EXPECT_EQ(time_::civil_from_unix(0), (D{1970, 1, 1}));
  EXPECT_EQ(time_::civil_from_unix(-1), (D{1969, 12, 31}));
  EXPECT_EQ(time_::civil_from_unix(951782400), (D{2000, 2, 29}));
  EXPECT_EQ(time_::civil_from_unix(1709337600), (D{2024, 3, 2}));
  EXPECT_EQ(time_::civil_from_unix(-62167219200), (D{0, 1, 1}));
  // The extremes stay defined; round trip through the calendar where it applies.
  for (std::int64_t s : {min, max, min + 1, max - 1}) {
    const auto d = time_::civil_from_unix(s);
    // For the extreme seconds only a plausible month and day are required; the year is not
    // compared.
    EXPECT_GE(d.month, 1u);
    EXPECT_LE(d.month, 12u);
    EXPECT_GE(d.day, 1u);
    EXPECT_LE(d.day, 31u);
  }
  for (std::int64_t day = -800000; day <= 800000; day += 997) {
    // Uses the last second of the day, so division has to round down for times before 1970: day -1
    // gives second -1, which must still be 31 December 1969. The loop reaches about 2190 years
    // either side of 1970.
    const auto d = time_::civil_from_unix(day * 86400 + 86399);
    EXPECT_EQ(time_::days_from_civil(d.year, d.month, d.day), day);
  }

  EXPECT_EQ(time_::month_short_en(1), "Jan");
  EXPECT_EQ(time_::month_short_en(12), "Dec");
  // Months outside 1 to 12 give a placeholder instead of reading past the names.
  EXPECT_EQ(time_::month_short_en(0), "?");
  EXPECT_EQ(time_::month_short_en(13), "?");
}
