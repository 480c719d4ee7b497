#pragma once
// The launcher's HTTPS client: the update library's client with the launcher's user agent, the
// optional GitHub token and the GitHub, feed, text, byte and redirect requests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tovik_update/http.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_core/build_info.hpp"

namespace zelvanor_launcher_native::http {

using tovik_update::http::discard;
using tovik_update::http::hex;
using tovik_update::http::host;
using tovik_update::http::is_loopback;
using tovik_update::http::matches_published;
using tovik_update::http::part_path;
using tovik_update::http::partial_bytes;
using tovik_update::http::Progress;
using tovik_update::http::read_text_capped;
using tovik_update::http::sha256_file;
using tovik_update::http::CANCELLED;
using tovik_update::http::PAUSED;
using tovik_update::http::Stop;
using tovik_update::http::stop_text;
using tovik_update::http::stopped_by;
using tovik_update::http::StopState;
using tovik_update::http::Transfer;
using base::Result;
using base::Status;

inline constexpr std::string_view USER_AGENT = zelvanor_launcher_core::build_info::USER_AGENT;
// Only URLs under this base get the token. Fixed in the program; tests pass their own through
// the options, never through the environment.
inline constexpr std::string_view GITHUB_API_BASE = zelvanor_launcher_core::addresses::GITHUB_API_BASE;
inline constexpr std::string_view TOKEN_VARIABLE = "ZELVANOR_LAUNCHER_GITHUB_TOKEN";
inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::http";
inline constexpr std::uint64_t API_CAP = 16777216;  // 16 MiB

struct ApiAnswer {
  struct Fresh {
    std::string body;
    std::optional<std::string> etag;
  };
  struct NotModified {};
  struct NotFound {};
  struct RateLimited {
    std::optional<std::int64_t> until;
  };
  std::variant<Fresh, NotModified, NotFound, RateLimited> value;
};

struct FeedError {
  std::optional<std::int64_t> retry_after;
  std::string message;
  bool throttled = false;
};

// Clears stale files from the downloads folder, logging under the launcher's target.
inline void clean_downloads(const std::filesystem::path& folder, std::chrono::seconds partial_limit,
                            std::chrono::seconds other_limit) {
  tovik_update::http::clean_downloads(folder, partial_limit, other_limit, LOG_TARGET);
}

// The token as the environment gives it: trimmed, empty or invalid UTF-8 means none.
std::optional<std::string> read_token(const std::optional<std::string>& raw);

class Http {
 public:
  struct Options {
    std::optional<std::string> token;
    std::string api_base = std::string(GITHUB_API_BASE);
    std::optional<tovik_update::proxy::Proxy> proxy;
    tovik_update::http::Clock clock = tovik_update::http::Clock::system();
    tovik_update::http::Rename rename;
    // Test seams (see tovik_update::http::Options).
    std::optional<std::filesystem::path> trust_file;
    std::vector<std::string> resolve;
  };
  explicit Http(Options options);
  // The proxy and the token as the system settings and the environment give them now.
  static Options live_options();
  // Reads the proxy and the token once, as at start-up.
  static Http create() { return Http(live_options()); }
  Http clone() const { return *this; }

  Result<ApiAnswer> get_api(std::string_view url, const std::optional<std::string>& etag) const;
  tl::expected<std::string, FeedError> get_feed(std::string_view url) const;
  Result<std::optional<std::string>> get_text(std::string_view url) const { return core_.get_text(url); }
  Result<std::optional<std::vector<std::uint8_t>>> get_bytes(std::string_view url, std::uint64_t cap) const;
  Result<std::optional<std::string>> redirect_target(std::string_view url) const;
  Status download(std::string_view url, const std::filesystem::path& target, std::uint64_t size,
                  std::string_view digest, const Stop& stop, const Progress& progress) const {
    return core_.download(url, target, size, digest, stop, progress);
  }

  const tovik_update::http::Http& core() const { return core_; }

 private:
  tovik_update::http::Http core_;
  std::optional<std::string> token_;
  std::string api_base_;
};

}  // namespace zelvanor_launcher_native::http
