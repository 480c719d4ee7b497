#pragma once
// Date-time texts from outside to Unix seconds, and civil dates of the proleptic Gregorian
// calendar in UTC. Independent of the local time zone.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvanor_launcher_core::time {

// "2024-03-01T12:00:00Z", with 'T', 't' or a space; an optional fraction (ignored); "Z", "z",
// "+hh:mm", "-hh:mm" or nothing (UTC). A leap second 60 counts as one more second. The day is
// not checked against its month: it rolls over like `days_from_civil`.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// Days from 1970-01-01 to the `day`-th day of the month (day 0 is the previous month's last
// day, days beyond the month roll over). None outside the years -9999 to 9999.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31

  bool operator==(const CivilDate&) const = default;
};

// The UTC date of a Unix time; defined for every 64-bit input.
CivilDate civil_from_unix(std::int64_t seconds);

// "Jan" ... "Dec" for 1 to 12, "?" otherwise.
std::string_view month_short_en(std::int64_t month);

}  // namespace zelvanor_launcher_core::time
