#pragma once
// An announcement or alert of the maker's feed, or the notice made for an app rename.
// Kept apart from the feed model so that the protocol's events can carry notices while the
// feed model itself builds on the protocol's records.
#include <cstdint>
#include <optional>
#include <string>

namespace zelvanor_launcher_core::feed {

struct Notice {
  std::optional<std::int64_t> created_at;  // Unix seconds
  std::string id;                          // the window remembers dismissed notices by it
  std::string title;
  std::string body;
  std::optional<std::string> link;  // a web link that passed the link rule

  bool operator==(const Notice&) const = default;
};

}  // namespace zelvanor_launcher_core::feed
