/*
 * Converts Unix times to calendar dates in the system's time zone. date asks offset_at for the
 * shift, which gets the zone from zone(), where one reading is shared under a mutex and renewed
 * once it reaches ZONE_READING_LIFE. Without a zone the dates are in UTC.
 */
#include "zelvanor_launcher_ui/local_time.hpp"

#include "base/log.hpp"
#include "zelvanor_launcher_core/saturating.hpp"
#include "local_time/system_zone.hpp"

namespace zelvanor_launcher_ui::local_time {
namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::local_time";

}  // namespace

ZoneCache::ZoneCache(zelvanor_launcher_core::clock::Clock clock, Reader reader)
    : clock_(std::move(clock)), reader_(reader ? std::move(reader) : Reader(system_zone::read)) {}

std::shared_ptr<const system_zone::Zone> ZoneCache::zone() {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  // A clock that reads earlier than the reading cannot age it: keep it.
  if (reading_ && (now < reading_->at || now - reading_->at < ZONE_READING_LIFE)) return reading_->zone;
  auto read = reader_();
  std::shared_ptr<const system_zone::Zone> zone;
  if (read) {
    zone = std::move(*read);
  } else {
    base::log::debug(LOG_TARGET, "couldn't read the system time zone, showing dates in UTC: {}",
                                       read.error());
  }
  // A failed read is stored as well, with a null zone, so it is not repeated and logged for each
  // date until the reading expires.
  reading_ = Reading{now, zone};
  return zone;
}

std::int64_t ZoneCache::offset_at(std::int64_t unix_seconds) {
  const auto z = zone();
  if (!z || unix_seconds < MIN_ZONED || unix_seconds > MAX_ZONED) return 0;
  return system_zone::utc_offset(*z, unix_seconds);
}

// Shifting the instant first lets the UTC conversion give the local day: 84600 (23:30 on
// 1970-01-01) plus an offset of 3600 is 88200, past 86400, hence 1970-01-02.
zelvanor_launcher_core::time::CivilDate ZoneCache::date(std::int64_t unix_seconds) {
  return zelvanor_launcher_core::time::civil_from_unix(
      zelvanor_launcher_core::saturating::add(unix_seconds, offset_at(unix_seconds)));
}

ZoneCache& cache() {
  static ZoneCache process_wide(zelvanor_launcher_core::clock::Clock::system());
  return process_wide;
}

}  // namespace zelvanor_launcher_ui::local_time
