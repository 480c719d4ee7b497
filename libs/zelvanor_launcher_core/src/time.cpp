/*
 * Converts between calendar dates, RFC 3339 text and Unix seconds by integer arithmetic alone,
 * without the system time zone. Parsing checks the fixed-position fields, reads the zone, then
 * goes through days_from_civil to a day number and adds the seconds. civil_from_unix walks the
 * same arithmetic backwards. Both directions count years from March, which puts the leap day at
 * the end of a year.
 */
#include "zelvanor_launcher_core/time.hpp"

#include <array>

#include "base/utf8.hpp"

namespace zelvanor_launcher_core::time {

namespace utf8 = base::utf8;
namespace {

// Days from 1970-01-01 to a valid date (the civil-days algorithm over 400-year eras).
constexpr std::int64_t days_of(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as months 10 and 11 of the year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted first: year -1 gives era -1 and
  // year-of-era 399 instead of era 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The fraction yields the days before a month counted from March: 0 for March, (153 + 2) / 5 =
  // 31 for April.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so that date comes out as 0.
  return era * 146097 + doe - 719468;
}

constexpr std::int64_t FIRST_DAY = days_of(-9999, 1, 1);
constexpr std::int64_t LAST_DAY = days_of(9999, 12, 31);

// Does no bounds check: the caller must make sure that pos + len lies inside the text.
std::optional<std::int64_t> digits(std::string_view text, std::size_t pos, std::size_t len) {
  std::int64_t v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Two characters read as a signed decimal number: "05", "+5", "-5".
std::optional<std::int64_t> signed_two(std::string_view s) {
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto v = digits(s, 0, s.size());
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

std::string_view trim_ascii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// The day may lie outside the month and then rolls over: 2024, 3, 0 gives the day number of
// 2024-02-29. The result still has to fall within years -9999 to 9999.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (year < -9999 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  const std::int64_t first = days_of(year, month, 1);
  // Bounds on `day` first, so that adding it cannot overflow.
  if (day < FIRST_DAY - first + 1 || day > LAST_DAY - first + 1) return std::nullopt;
  return first + (day - 1);
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  // Text that is not valid UTF-8 gets the byte-wise trim instead of the UTF-8 one.
  text = utf8::valid(text) ? utf8::trim(text) : trim_ascii(text);
  // The length test comes first because the fixed positions read below reach up to index 18.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Second 60 admits a leap second, which counts as the first second of the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }

  std::string_view tail = text.substr(19);
  if (!tail.empty() && tail[0] == '.') {
    // Fraction digits are skipped, so 12:00:00.9 gives the same result as 12:00:00.
    tail.remove_prefix(1);
    while (!tail.empty() && tail[0] >= '0' && tail[0] <= '9') tail.remove_prefix(1);
  }
  std::int64_t offset = 0;
  // A time without a zone is taken as UTC.
  if (tail.empty() || tail == "Z" || tail == "z") {
    offset = 0;
  } else if (tail.size() == 6 && (tail[0] == '+' || tail[0] == '-')) {
    const auto h = signed_two(tail.substr(1, 2));
    const auto m = signed_two(tail.substr(4, 2));
    if (!h || !m) return std::nullopt;
    offset = *h * 3600 + *m * 60;
    // A zone ahead of UTC has to be subtracted: 12:00:00+02:00 gives -7200 and so 10:00 UTC.
    if (tail[0] == '+') offset = -offset;
  } else {
    return std::nullopt;
  }

  const auto days = days_from_civil(*year, *month, *day);
  if (!days) return std::nullopt;
  return *days * 86400 + *hour * 3600 + *minute * 60 + *second + offset;
}

// Example: 1709294400 is day 19783, z becomes 739251, era 5, day-of-era 8766, year-of-era 24 and
// day-of-year 0, which is 2024-03-01.
CivilDate civil_from_unix(std::int64_t seconds) {
  std::int64_t z = seconds / 86400;
  // Second -1 divides to day 0 but belongs to day -1, 1969-12-31.
  if (seconds % 86400 < 0) --z;  // towards negative infinity
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string_view month_short_en(std::int64_t month) {
  static constexpr std::array<std::string_view, 12> NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The range test keeps the index inside the table.
  if (month < 1 || month > 12) return "?";
  return NAMES[static_cast<std::size_t>(month - 1)];
}

}  // namespace zelvanor_launcher_core::time
