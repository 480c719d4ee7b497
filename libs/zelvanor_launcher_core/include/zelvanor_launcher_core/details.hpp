#pragma once
// Built-in app details (none in this system) and the checks applied to fetched screenshots.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvanor_launcher_core::details {

struct Screenshot {
  std::string_view name;  // picture name, without ".jpg"
};

struct AppDetails {
  std::string_view id;
  std::string_view text;  // paragraphs separated by blank lines
  std::span<const Screenshot> screenshots;

  // Always none: no app has built-in details.
  static const AppDetails* by_id(std::string_view id);

  // The text split at each "\n\n".
  std::vector<std::string_view> paragraphs() const;
  // "{screenshot assets}/v1/{id}/{name}.jpg" for one of the details' screenshots.
  std::optional<std::string> screenshot_url(std::string_view name) const;
};

// Largest picture kept, in pixels (8192 by 8192).
inline constexpr std::uint64_t SCREENSHOT_PIXEL_BUDGET = 67'108'864;

// At least 3 bytes starting FF D8 FF.
bool looks_like_jpeg(std::span<const std::uint8_t> bytes);

// (width, height) from the picture's baseline, extended or progressive frame header, found by
// walking the marker segments up to the start of scan. None for malformed data, for a second
// frame header and for other frame types.
std::optional<std::pair<std::uint16_t, std::uint16_t>> jpeg_dimensions(std::span<const std::uint8_t> bytes);

// Both dimensions known and non-zero, and their product within the budget.
bool screenshot_within_budget(std::span<const std::uint8_t> bytes);

}  // namespace zelvanor_launcher_core::details
