#pragma once
// App screenshots: fetched from the web, checked, and kept in the cache folder. Both operations
// block their thread and take no lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_native/http.hpp"

namespace zelvanor_launcher_native::screenshots {

// Largest picture file, fetched or read from the cache.
inline constexpr std::uint64_t MAX_BYTES = 2'097'152;

namespace screenshot_outcome {

// The picture itself can't be had; fetching it again won't help.
struct Unavailable {
  std::string text;
  bool operator==(const Unavailable&) const = default;
};
// The request failed; a later try may succeed.
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
struct Ready {
  std::vector<std::uint8_t> bytes;  // JPEG
  bool operator==(const Ready&) const = default;
};

}  // namespace screenshot_outcome

struct ScreenshotOutcome
    : zelvanor_launcher_core::TaggedUnion<screenshot_outcome::Unavailable, screenshot_outcome::Failed,
                                          screenshot_outcome::Ready> {
  using TaggedUnion::TaggedUnion;
  using Unavailable = screenshot_outcome::Unavailable;
  using Failed = screenshot_outcome::Failed;
  using Ready = screenshot_outcome::Ready;
};

// Fetches the picture at `url`, checks it and keeps a copy at `copy` (a failed write only costs
// the cache). Never fails as a whole.
ScreenshotOutcome download(http::Http& http, std::string_view url, const std::filesystem::path& copy);

// The kept copy's bytes when it is there, within the size limit and a picture within budget.
std::optional<std::vector<std::uint8_t>> saved_copy(const std::filesystem::path& copy);

}  // namespace zelvanor_launcher_native::screenshots
