#pragma once
// Calendar dates in the user's local time zone. The system's zone is read at most once every
// 300 seconds (a failed reading means UTC for that long); any thread may ask.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "zelvanor_launcher_core/clock.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/time.hpp"

namespace zelvanor_launcher_ui::local_time {

namespace system_zone {
struct Zone;  // the operating system's zone
}  // namespace system_zone

// Instants outside this range have offset 0.
inline constexpr std::int64_t MIN_ZONED = -377705023201;
inline constexpr std::int64_t MAX_ZONED = 253402207200;
inline constexpr std::chrono::seconds ZONE_READING_LIFE{300};

// The remembered reading of the system zone.
class ZoneCache {
 public:
  using Reader = std::function<base::Result<std::shared_ptr<const system_zone::Zone>>()>;
  // The reader is the system's by default.
  explicit ZoneCache(zelvanor_launcher_core::clock::Clock clock, Reader reader = {});

  // The zone in force (none: UTC), read again when the last reading is 300 seconds old.
  std::shared_ptr<const system_zone::Zone> zone();
  // The local UTC offset at the instant, 0 in UTC and outside MIN_ZONED..MAX_ZONED.
  std::int64_t offset_at(std::int64_t unix_seconds);
  zelvanor_launcher_core::time::CivilDate date(std::int64_t unix_seconds);

 private:
  struct Reading {
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<const system_zone::Zone> zone;
  };
  zelvanor_launcher_core::clock::Clock clock_;
  Reader reader_;
  std::mutex mutex_;
  std::optional<Reading> reading_;
};

// The process-wide cache, on the system clock.
ZoneCache& cache();

}  // namespace zelvanor_launcher_ui::local_time
