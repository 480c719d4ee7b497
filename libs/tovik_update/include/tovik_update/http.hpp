#pragma once
// The HTTPS client shared by the update library and the launcher: six request profiles over
// libcurl, redirects followed hop by hop by our own code, the job stop control and resumable,
// checked downloads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tovik_update/proxy.hpp"
#include "zelvanor_launcher_core/clock.hpp"
#include "base/result.hpp"

namespace tovik_update::http {

using base::Result;
using base::Status;

// ---- Job stop control ----

enum class StopState : std::uint8_t { Running = 0, Paused = 1, Cancelled = 2 };

// The whole failure text of a job that stopped on request; every layer passes it up unchanged.
inline constexpr std::string_view PAUSED = "paused";
inline constexpr std::string_view CANCELLED = "cancelled";

// The text a stopped job ends with; empty for Running.
constexpr std::string_view stop_text(StopState state) {
  switch (state) {
    case StopState::Paused: return PAUSED;
    case StopState::Cancelled: return CANCELLED;
    case StopState::Running: break;
  }
  return {};
}
// The kind a stopped job's failure carries; `Other` for Running.
constexpr base::ErrorKind stop_kind(StopState state) {
  switch (state) {
    case StopState::Paused: return base::ErrorKind::Paused;
    case StopState::Cancelled: return base::ErrorKind::Cancelled;
    case StopState::Running: break;
  }
  return base::ErrorKind::Other;
}
// The failure a job ends with once it stopped on request: its text and kind.
inline auto stop_failure(StopState state) {
  return base::fail(stop_kind(state), std::string(stop_text(state)));
}
// The stop a failure stands for, told by its kind; none for any other failure.
std::optional<StopState> stopped_by(const base::Error& error);

class Stop {
 public:
  StopState state() const { return static_cast<StopState>(byte_.load(std::memory_order_acquire)); }
  bool stopping() const {
    const StopState s = state();
    return s == StopState::Paused || s == StopState::Cancelled;
  }
  // Success while running; "paused" or "cancelled" once asked to stop.
  Status check() const {
    const StopState s = state();
    if (s == StopState::Paused || s == StopState::Cancelled) return stop_failure(s);
    return {};
  }
  // Running -> Paused only, so a pause never undoes a cancel.
  void pause() {
    auto expected = static_cast<std::uint8_t>(StopState::Running);
    byte_.compare_exchange_strong(expected, static_cast<std::uint8_t>(StopState::Paused));
  }
  void cancel() { byte_.exchange(static_cast<std::uint8_t>(StopState::Cancelled)); }

 private:
  std::atomic<std::uint8_t> byte_{static_cast<std::uint8_t>(StopState::Running)};
};

// ---- Small helpers ----

// Plain-HTTP URL to 127.0.0.1, localhost or [::1] with an explicit port.
bool is_loopback(std::string_view url);
// The authority part of a URL as failure texts name it.
std::string host(std::string_view url);
// The log line for a server whose certificates' revocation couldn't be checked, naming its host
// only (no user information, port or query).
std::string revocation_unchecked_text(std::string_view url);
// Two lower-case hexadecimal digits per byte.
std::string hex(std::string_view bytes);
// Only printable ASCII (space to tilde) and tabs.
bool readable(std::string_view value);
// Optional sign, then decimal digits; nothing on overflow or any other character.
std::optional<std::int64_t> parse_i64(std::string_view text);
// Optional "+", then decimal digits; nothing on overflow or any other character.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::string_view trim(std::string_view text);

// The text rules applied to a body that was read up to cap + 1 bytes.
Result<std::string> read_text_capped(std::string bytes, const std::optional<std::string>& read_error,
                                     std::uint64_t cap);

// ---- Client ----

enum class Profile { Api, Feed, Redirect, Download, Local, LocalDownload };

struct Header {
  std::string name;  // lower-case
  std::string value;
};

// The final answer's status line and headers.
struct Head {
  long status = 0;
  std::vector<Header> headers;
  std::string url;  // the URL of the hop that gave this answer
  // The first header of that name (case ignored), as received.
  std::optional<std::string> header(std::string_view name) const;
};

struct Request {
  std::string method = "GET";  // GET or HEAD
  std::string url;
  Profile profile = Profile::Api;
  std::vector<Header> headers;            // every hop
  std::vector<Header> first_hop_headers;  // the first hop only (credentials)
  bool decode = true;                     // accept and decode gzip bodies
};

// Why a request got no answer, as far as the client can tell: enough for a text a user can act
// on. `proxy_status` is the proxy's answer to CONNECT when it refused the tunnel.
struct NoAnswer {
  enum class Kind : std::uint8_t { Other, Timeout, NameLookup, Connect, Certificate, SecureChannel, Proxy };
  Kind kind = Kind::Other;
  bool proxied = false;
  long proxy_status = 0;
};

// Called once with the final head; false skips the body.
using OnHead = std::function<bool(const Head&)>;
// Called for every body chunk; false stops reading quietly.
using OnData = std::function<bool(std::string_view)>;

struct Answer {
  Head head;
  std::optional<std::string> body_error;  // the body read failed part way
  bool stopped = false;                   // a callback stopped the read
};

// Timing through the program's one replaceable clock, so tests of long back-offs take milliseconds.
using Clock = zelvanor_launcher_core::clock::Clock;
using Rename = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct Transfer {
  enum class Kind { Downloading, Reconnecting };
  Kind kind = Kind::Downloading;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Transfer&) const = default;
};
using Progress = std::function<void(const Transfer&)>;

struct Options {
  std::string user_agent;
  std::optional<proxy::Proxy> proxy;  // for the four proxied profiles
  std::string log_target = "tovik_update::http";
  // Refuse a download whose expected digest is not 64 hex digits before doing anything.
  bool require_digest = true;
  Clock clock = Clock::system();
  Rename rename;  // empty: std::filesystem::rename
  // Limits of the download profiles to the answer's head and for the whole body.
  std::chrono::milliseconds head_limit{60000};
  std::chrono::milliseconds body_limit{300000};
  // Test seams, empty in the program: a certificate bundle that replaces the system's store, and
  // fixed addresses for host names ("host:port:address" or "host:port:address:port" each, the
  // second also moving the port), so a loopback server can stand in for a real origin while every
  // check of a URL's origin, and of its certificate's names, runs unchanged.
  std::optional<std::filesystem::path> trust_file;
  std::vector<std::string> resolve;
};

// The TLS options of every request (CURLOPT_SSL_OPTIONS bits; 0: none to set): the system's
// store unless a trust file replaces it, and on Schannel revocation checked best-effort, so that
// a certificate known to be revoked is still refused but a revocation server the network keeps
// away is no refusal.
long tls_options(bool schannel, bool system_store, bool trust_file);

class Http {
 public:
  explicit Http(Options options);
  // The update library's client: the caller's user agent and the library's proxy choice.
  static Http create(std::string user_agent);

  // Copies share the profiles' connection pools.
  Http clone() const { return *this; }

  // Sends one request on its profile, following redirects hop by hop when the profile does.
  // A failure means no answer came (name lookup, connection, TLS, time limits, redirects).
  // `why`, when given, is filled in when no answer came.
  Result<Answer> fetch(const Request& request, const OnHead& on_head, const OnData& on_data,
                       const std::function<bool()>& interrupted = {}, NoAnswer* why = nullptr) const;

  // A small text file: absent for 404.
  Result<std::optional<std::string>> get_text(std::string_view url) const;

  // Fetches url into target, resuming a partial file, retrying, and placing the file only when
  // its SHA-256 equals `digest`. Ends with "paused" or "cancelled" when stopped.
  Status download(std::string_view url, const std::filesystem::path& target, std::uint64_t size,
                  std::string_view digest, const Stop& stop, const Progress& progress) const;

  const Options& options() const { return *options_; }
  // The profile that serves a URL: the local variant for loopback addresses.
  static Profile choose(Profile remote, std::string_view url);

 private:
  struct Pools;
  std::shared_ptr<const Options> options_;
  std::shared_ptr<Pools> pools_;
};

// A body read up to cap + 1 bytes (cap bytes when cap is the largest value) and then stopped.
struct Captured {
  Head head;
  std::string bytes;
  std::optional<std::string> read_error;
  bool body_read = false;
};
// Reads the body only when `want_body` says so for the final head.
Result<Captured> fetch_capped(const Http& http, const Request& request, std::uint64_t cap,
                              const std::function<bool(const Head&)>& want_body);

// ---- Download files ----

std::filesystem::path part_path(const std::filesystem::path& target, std::uint64_t size);
std::optional<std::uint64_t> partial_bytes(const std::filesystem::path& target, std::uint64_t size);
void discard(const std::filesystem::path& target, std::uint64_t size);
void clean_downloads(const std::filesystem::path& folder, std::chrono::seconds partial_limit,
                     std::chrono::seconds other_limit, std::string_view log_target = "tovik_update::http");
Result<std::string> sha256_file(const std::filesystem::path& path);
bool matches_published(const std::filesystem::path& path, std::string_view digest);

inline constexpr std::uint64_t DEFAULT_LIMIT = 17179869184ull;  // 16 GiB
// The client's receive buffer for downloads: the most one body chunk can hold.
inline constexpr std::size_t DOWNLOAD_BUFFER = 1u << 20;
inline constexpr std::uint64_t TEXT_CAP = 4194304;              // 4 MiB

}  // namespace tovik_update::http
