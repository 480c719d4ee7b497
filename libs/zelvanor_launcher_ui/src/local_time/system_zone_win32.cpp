// The zone of the Windows time settings, with its daylight-saving rules per year.
#include <windows.h>

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "local_time/system_zone.hpp"

namespace zelvanor_launcher_ui::local_time::system_zone {
namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t EPOCH_TICKS = 116444736000000000;
constexpr std::int64_t TICKS_PER_SECOND = 10000000;

std::int64_t ticks(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

struct Zone {
  DYNAMIC_TIME_ZONE_INFORMATION info;
};

base::Result<std::shared_ptr<const Zone>> read() {
  auto zone = std::make_shared<Zone>();
  if (GetDynamicTimeZoneInformation(&zone->info) == TIME_ZONE_ID_INVALID) {
    return base::fail(fmt::format("the time zone settings can't be read (os error {})", GetLastError()));
  }
  return std::shared_ptr<const Zone>(std::move(zone));
}

std::int64_t utc_offset(const Zone& zone, std::int64_t unix_seconds) {
  const std::int64_t standard = -static_cast<std::int64_t>(zone.info.Bias) * 60;
  // Windows dates start in 1601; earlier instants take the standard offset.
  if (unix_seconds < -EPOCH_TICKS / TICKS_PER_SECOND) return standard;
  const auto t = static_cast<std::uint64_t>(unix_seconds * TICKS_PER_SECOND + EPOCH_TICKS);
  FILETIME utc_ft{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME local_ft{};
  if (!FileTimeToSystemTime(&utc_ft, &utc)) return standard;
  // The zone's rules of that year (GetTimeZoneInformationForYear, the documented pair of
  // SystemTimeToTzSpecificLocalTime, which Wine 8 has and the Ex form it lacks); a zone without
  // yearly rules has its one set, the first fields of the dynamic information.
  DYNAMIC_TIME_ZONE_INFORMATION dynamic = zone.info;
  TIME_ZONE_INFORMATION rules{};
  if (!GetTimeZoneInformationForYear(utc.wYear, &dynamic, &rules)) {
    rules.Bias = zone.info.Bias;
    std::copy(std::begin(zone.info.StandardName), std::end(zone.info.StandardName), rules.StandardName);
    rules.StandardDate = zone.info.StandardDate;
    rules.StandardBias = zone.info.StandardBias;
    std::copy(std::begin(zone.info.DaylightName), std::end(zone.info.DaylightName), rules.DaylightName);
    rules.DaylightDate = zone.info.DaylightDate;
    rules.DaylightBias = zone.info.DaylightBias;
  }
  if (!SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) || !SystemTimeToFileTime(&local, &local_ft)) {
    return standard;
  }
  return (ticks(local_ft) - ticks(utc_ft)) / TICKS_PER_SECOND;
}

}  // namespace zelvanor_launcher_ui::local_time::system_zone
