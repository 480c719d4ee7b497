/*
 * Downloads a screenshot, checks that it is a JPEG within the size budget, and keeps a copy on
 * disk that can be read back later. Downloads and saved copies pass the same check, so neither way
 * returns a picture that fails it. A picture that is missing or refused is Unavailable, while a
 * request that went wrong is Failed.
 */
#include "base/files.hpp"
#include "zelvanor_launcher_native/screenshots.hpp"

#include <fstream>
#include <span>
#include <system_error>

#include "stored_file.hpp"
#include "zelvanor_launcher_core/details.hpp"
#include "base/log.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::screenshots {

namespace details = zelvanor_launcher_core::details;
namespace log = base::log;

namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::screenshots";

// The reason a picture is refused, or none for a good one.
std::optional<std::string_view> refusal(std::span<const std::uint8_t> bytes) {
  if (!details::looks_like_jpeg(bytes)) return "the answer isn't a JPEG picture";
  if (!details::screenshot_within_budget(bytes)) return "the picture's dimensions are too large";
  return std::nullopt;
}

}  // namespace

ScreenshotOutcome download(http::Http& http, std::string_view url, const std::filesystem::path& copy) {
  auto fetched = http.get_bytes(url, MAX_BYTES);
  if (!fetched) return ScreenshotOutcome::Failed{fetched.error().text()};
  if (!*fetched) return ScreenshotOutcome::Unavailable{"this picture isn't published"};
  std::vector<std::uint8_t> bytes(fetched->value().begin(), fetched->value().end());
  if (auto why = refusal(bytes)) return ScreenshotOutcome::Unavailable{std::string(*why)};
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A failed write costs only the copy: the picture is already in memory and is still returned as
  // Ready.
  if (auto written = stored_file::write(copy, raw); !written) {
    log::warn(LOG_TARGET, "couldn't keep {}: {}", base::files::to_utf8(copy), written.error());
  }
  return ScreenshotOutcome::Ready{std::move(bytes)};
}

std::optional<std::vector<std::uint8_t>> saved_copy(const std::filesystem::path& copy) {
  // A copy that is no plain file, or too large, is fetched again (and written over).
  auto text = base::files::read_data_file(copy, MAX_BYTES);
  if (!text || !*text) return std::nullopt;
  std::vector<std::uint8_t> bytes((*text)->begin(), (*text)->end());
  // The file may have changed since it was written, so it is checked again; a refused copy counts
  // as none.
  if (refusal(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace zelvanor_launcher_native::screenshots
