// The Windows time settings' zone (GetDynamicTimeZoneInformation) and its offsets, daylight-saving
// time included, through the year's rules. The zone is the process's own: the cases are the
// offsets of the zone this suite runs in, known by its key name. Wine takes it from the Unix TZ
// of the first Wine process (the children of a Wine process keep it whatever their TZ), so a run
// with TZ=Europe/Berlin, Australia/Sydney or America/New_York checks the daylight-saving rules.
#include "local_time/system_zone.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace zone = zelvanor_launcher_ui::local_time::system_zone;

namespace {

// Instants around the European and Australian changes of 2026, and one before 1601.
constexpr std::array<std::int64_t, 5> INSTANTS = {
    1768478400,    // 2026-01-15 12:00 UTC
    1774745999,    // 2026-03-29 00:59:59 UTC, the last second of CET
    1774746000,    // 2026-03-29 01:00:00 UTC, CEST begins
    1784116800,    // 2026-07-15 12:00 UTC
    -12000000000,  // 1589: the standard offset
};

TEST(WindowsZone, OffsetsFollowTheZonesDaylightSavingRules) {
  const struct {
    const wchar_t* key;
    std::array<std::int64_t, 5> offsets;
  } zones[] = {
      {L"UTC", {0, 0, 0, 0, 0}},
      {L"Greenwich Standard Time", {0, 0, 0, 0, 0}},
      {L"W. Europe Standard Time", {3600, 3600, 7200, 7200, 3600}},
      {L"Central Europe Standard Time", {3600, 3600, 7200, 7200, 3600}},
      {L"AUS Eastern Standard Time", {39600, 39600, 39600, 36000, 36000}},
      {L"Eastern Standard Time", {-18000, -14400, -14400, -14400, -18000}},
      {L"Tokyo Standard Time", {32400, 32400, 32400, 32400, 32400}},
  };
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  ASSERT_NE(::GetDynamicTimeZoneInformation(&info), TIME_ZONE_ID_INVALID);
  const std::wstring key = info.TimeZoneKeyName;
  auto z = zone::read();
  ASSERT_TRUE(z) << z.error();
  for (const auto& c : zones) {
    if (key != c.key) continue;
    for (std::size_t i = 0; i < INSTANTS.size(); ++i) {
      EXPECT_EQ(zone::utc_offset(**z, INSTANTS[i]), c.offsets[i]) << "at " << INSTANTS[i];
    }
    return;
  }
  GTEST_SKIP() << "no offsets known for this zone (" << std::string(key.begin(), key.end()) << ")";
}

}  // namespace
