/*
 * Checks how instants become calendar dates in the system's time zone. The zone comes from TZ
 * through a cache that takes its time from a fake clock, so minutes can pass without waiting. One
 * test compares offsets and dates for several zones, one follows a failed read through the
 * fallback to UTC and the later retry, and one checks the error for an unknown zone name.
 */
#include <gtest/gtest.h>

#include "local_time/system_zone.hpp"
#include "testsupport/fake_clock.hpp"
#include "testsupport/testsupport.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/local_time.hpp"

namespace local_time = zelvanor_launcher_ui::local_time;
namespace zlog = base::log;
using zelvanor_launcher_core::time::CivilDate;

namespace {

// 2024-03-09 23:30 UTC, a Saturday evening; 2024-07-01 12:00 UTC in summer time.
constexpr std::int64_t LATE_EVENING = 1710027000;
constexpr std::int64_t SUMMER_NOON = 1719835200;

// Offsets are seconds east of UTC. For 23:30 UTC on the 9th, Tokyo's nine hours give 08:30 on the
// 10th, while New York's minus five give 18:30, still the 9th.
TEST(LocalTime, OffsetsAndDatesOfTheZoneInTz) {
  struct Case {
    const char* tz;
    std::int64_t at;
    std::int64_t offset;
    CivilDate date;
  };
  const Case cases[] = {
      {"UTC", LATE_EVENING, 0, {2024, 3, 9}},
      {"Asia/Tokyo", LATE_EVENING, 9 * 3600, {2024, 3, 10}},  // east of UTC: already the next day
      {"America/New_York", LATE_EVENING, -5 * 3600, {2024, 3, 9}},
      {"America/New_York", SUMMER_NOON, -4 * 3600, {2024, 7, 1}},  // daylight-saving time counts
      {"Europe/Berlin", SUMMER_NOON, 2 * 3600, {2024, 7, 1}},
      // Outside the zoned range the offset is 0; the date still comes out.
      {"Asia/Tokyo", local_time::MAX_ZONED + 1, 0, zelvanor_launcher_core::time::civil_from_unix(local_time::MAX_ZONED + 1)},
      {"Asia/Tokyo", INT64_MIN, 0, zelvanor_launcher_core::time::civil_from_unix(INT64_MIN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.at));
    testsupport::Env env;
    env.set("TZ", c.tz);
    testsupport::FakeClock clock;
    // A new cache for each case, made after TZ is set, so no zone read for an earlier case can
    // answer for this one.
    local_time::ZoneCache zones(clock.clock());
    EXPECT_EQ(zones.offset_at(c.at), c.offset);
    EXPECT_EQ(zones.date(c.at), c.date);
  }
}

TEST(LocalTime, AnUnreadableZoneMeansUtcAndIsReadAgainOnlyAfterFiveMinutes) {
  testsupport::FakeClock clock;
  int reads = 0;
  bool readable = false;
  // Stands in for the system read: it counts its calls and fails until the flag is turned on.
  local_time::ZoneCache zones(clock.clock(), [&]() -> base::Result<std::shared_ptr<const local_time::system_zone::Zone>> {
    ++reads;
    if (!readable) return base::fail("no zone here");
    testsupport::Env env;
    env.set("TZ", "Asia/Tokyo");
    return local_time::system_zone::read();
  });
  zlog::Capture capture;
  EXPECT_EQ(zones.date(LATE_EVENING), (CivilDate{2024, 3, 9}));
  EXPECT_EQ(capture.messages(zlog::Level::Debug),
            std::vector<std::string>{"couldn't read the system time zone, showing dates in UTC: no zone here"});
  readable = true;
  // At 299 seconds the failed read still stands, although the zone could be read by now; the one
  // second added below makes 300 and allows the second read.
  clock.advance(std::chrono::seconds(299));
  EXPECT_EQ(zones.date(LATE_EVENING), (CivilDate{2024, 3, 9}));
  EXPECT_EQ(reads, 1);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(zones.date(LATE_EVENING), (CivilDate{2024, 3, 10}));
  EXPECT_EQ(reads, 2);
  // The successful retry adds no debug message to the one from the failure.
  EXPECT_EQ(capture.messages(zlog::Level::Debug).size(), 1u);
}

TEST(LocalTime, SystemReadingRefusesZonesItDoesNotKnow) {
  testsupport::Env env;
  env.set("TZ", "Nowhere/Bogus");
  const auto read = local_time::system_zone::read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "\"Nowhere/Bogus\" is not a known time zone");
}

}  // namespace
