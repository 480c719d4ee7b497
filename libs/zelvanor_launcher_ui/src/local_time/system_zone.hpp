#pragma once
// The operating system's time zone: one member per system.
#include <cstdint>
#include <memory>

#include "base/result.hpp"

namespace zelvanor_launcher_ui::local_time::system_zone {

// A time zone as the operating system reports it; defined by the system's member.
struct Zone;

// The system's current zone, or why it could not be read.
base::Result<std::shared_ptr<const Zone>> read();
// Seconds east of UTC in `zone` at the instant, daylight-saving time included.
std::int64_t utc_offset(const Zone& zone, std::int64_t unix_seconds);

}  // namespace zelvanor_launcher_ui::local_time::system_zone
