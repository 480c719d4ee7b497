// The zone from TZ, else /etc/localtime, through ICU's reading of the host's zone.
#include <unicode/timezone.h>

#include "local_time/system_zone.hpp"

namespace zelvanor_launcher_ui::local_time::system_zone {

// The header only declares Zone, so the ICU type stays out of the callers; the zone object is
// freed with the last shared_ptr to it.
struct Zone {
  std::unique_ptr<icu::TimeZone> tz;
};

base::Result<std::shared_ptr<const Zone>> read() {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::detectHostTimeZone());
  if (!tz) return base::fail("the time zone library found no zone");
  icu::UnicodeString id;
  icu::UnicodeString canonical;
  tz->getID(id);
  UBool known = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(id, canonical, known, status);
  // ICU can return an ID without an error status and still report that it is no system zone, so
  // both are tested.
  if (U_FAILURE(status) || !known) {
    std::string name;
    id.toUTF8String(name);
    return base::fail("\"" + name + "\" is not a known time zone");
  }
  return std::make_shared<const Zone>(Zone{std::move(tz)});
}

std::int64_t utc_offset(const Zone& zone, std::int64_t unix_seconds) {
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // ICU counts in milliseconds, and false marks the instant as UTC rather than local time. A raw
  // offset of 3600000 with 3600000 of daylight saving gives 7200 seconds.
  zone.tz->getOffset(static_cast<UDate>(unix_seconds) * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace zelvanor_launcher_ui::local_time::system_zone
