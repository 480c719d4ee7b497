// The HTTPS client over libcurl.
//
//   profiles       the six request profiles and their limits
//   one hop        the callbacks that see one answer's head and body, and its time limits
//   helpers        is_loopback, host, hex, numbers, read_text_capped, stopped_by
//   pools          idle handles per profile, shared name lookups and TLS sessions
//   fetch          one request, hop by hop: plan, configure, perform, conclude
//   get_text
//
// The system's part (which certificate store) is in http_posix.cpp and http_win32.cpp.
#include "tovik_update/http.hpp"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "http_system.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"

namespace tovik_update::http {

using base::fail;
namespace utf8 = base::utf8;
using namespace std::chrono_literals;

namespace {

using base::ascii::iequals;
using base::ascii::lower;
using base::ascii::to_lower;

struct ProfileSettings {
  bool proxied;
  std::chrono::milliseconds overall;  // 0: none
  std::chrono::milliseconds connect;  // 0: the client's default
  std::chrono::milliseconds head;     // 0: none
  std::chrono::milliseconds body;     // 0: none
  bool follow;
};

constexpr int MAX_REDIRECTS = 10;
// libcurl caps one header line; this caps the whole head.
constexpr std::size_t MAX_HEAD_BYTES = 256 * 1024;
// Bodies we don't want (redirects, error pages) are drained for connection reuse up to this much.
constexpr std::uint64_t DRAIN_CAP = 64 * 1024;

ProfileSettings settings_of(Profile p) {
  switch (p) {
    case Profile::Api: return {true, 20s, 0ms, 0ms, 0ms, true};
    case Profile::Feed: return {true, 10s, 5s, 0ms, 0ms, true};
    case Profile::Redirect: return {true, 20s, 0ms, 0ms, 0ms, false};
    case Profile::Download: return {true, 0ms, 20s, 60s, 300s, true};
    case Profile::Local: return {false, 20s, 5s, 0ms, 0ms, true};
    case Profile::LocalDownload: return {false, 0ms, 20s, 60s, 300s, true};
  }
  return {true, 20s, 0ms, 0ms, 0ms, true};
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host of a URL as no-proxy entries are matched against it: lower case, no user
// information, no port, IPv6 addresses in brackets.
std::string url_host(std::string_view url) {
  auto sep = url.find("://");
  if (sep != std::string_view::npos) url.remove_prefix(sep + 3);
  auto end = url.find_first_of("/?#");
  auto authority = url.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return to_lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return to_lower(authority.substr(0, authority.find(':')));
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string header_line(const Header& h) {
  // libcurl drops "Name:" with an empty value; "Name;" sends it empty.
  if (h.value.empty()) return h.name + ";";
  return h.name + ": " + h.value;
}

// What the callbacks of one hop see and decide. The time limits to the head and for the body
// run here, on the client's clock.
struct Hop {
  const OnHead* on_head = nullptr;
  const OnData* on_data = nullptr;
  const std::function<bool()>* interrupted = nullptr;
  const Clock* clock = nullptr;
  CURL* handle = nullptr;
  const std::string* log_target = nullptr;
  bool follow = false;
  ProfileSettings settings{};
  char errors[CURL_ERROR_SIZE] = {0};

  Head head;
  bool head_done = false;
  bool redirect = false;
  bool skip_body = false;
  bool stopped = false;
  bool head_only = false;  // a HEAD request: no body follows
  std::uint64_t discarded = 0;
  std::size_t head_bytes = 0;
  std::optional<std::string> own_error;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point head_at;

  // The client's failure text for a failed perform.
  std::string error_text(CURLcode rc) const {
    if (own_error) return *own_error;
    if (errors[0]) return errors;
    return curl_easy_strerror(rc);
  }
};

std::string_view trim_crlf(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Once a process, the first server whose certificates' revocation couldn't be checked: best
// effort lets such a server through, and the log says so.
void note_revocation(const Hop& hop) {
  static std::atomic<bool> noted{false};
  if (noted.load(std::memory_order_relaxed) || hop.handle == nullptr || hop.log_target == nullptr) return;
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(hop.handle, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr) return;
  if (tls->backend != CURLSSLBACKEND_SCHANNEL || !system::revocation_unknown(tls->internals)) return;
  if (noted.exchange(true)) return;
  base::log::warn(*hop.log_target, "{}", revocation_unchecked_text(hop.head.url));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t n = size * count;
  // Lines after the head are chunked-body trailers; they must not rewrite the answer's status
  // or headers once the caller has seen them.
  if (hop->head_done) return n;
  std::string_view line = trim_crlf(std::string_view(data, n));
  hop->head_bytes += n;
  if (hop->head_bytes > MAX_HEAD_BYTES) {
    hop->own_error = "the answer's head is too large";
    return 0;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    // The first answer line comes after the handshake, while the connection's TLS is there.
    if (hop->head_bytes == n) note_revocation(*hop);
    hop->head.headers.clear();
    auto sp = line.find(' ');
    long status = 0;
    if (sp != std::string_view::npos) {
      for (std::size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        status = status * 10 + (line[i] - '0');
      }
    }
    hop->head.status = status;
    return n;
  }
  if (line.empty()) {
    if (hop->head.status >= 100 && hop->head.status < 200) return n;
    hop->head_done = true;
    hop->head_at = hop->clock->now();
    if (hop->follow && is_redirect_status(hop->head.status) && hop->head.header("location")) {
      hop->redirect = true;
      return n;
    }
    if (*hop->on_head && !(*hop->on_head)(hop->head)) {
      hop->skip_body = true;
      // A small unwanted body is drained so the connection can serve the next request (304s
      // and 404s of the API); a large or unknown one ends the transfer now.
      auto length = hop->head.header("content-length");
      auto declared = length ? parse_u64(*length) : std::nullopt;
      if (hop->head_only || (declared && *declared <= DRAIN_CAP)) return n;
      return 0;
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  Header h;
  h.name = to_lower(trim(line.substr(0, colon)));
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  h.value = std::string(value);
  hop->head.headers.push_back(std::move(h));
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t n = size * count;
  if (hop->redirect || hop->skip_body) {
    hop->discarded += n;
    if (hop->discarded > DRAIN_CAP) return 0;
    return n;
  }
  if (*hop->on_data && !(*hop->on_data)(std::string_view(data, n))) {
    hop->stopped = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  auto now = hop->clock->now();
  if (!hop->head_done && hop->settings.head.count() > 0 && now - hop->start > hop->settings.head) {
    hop->own_error = fmt::format("no answer within {:g} seconds", static_cast<double>(hop->settings.head.count()) / 1000);
    return 1;
  }
  if (hop->head_done && !hop->redirect && hop->settings.body.count() > 0 && now - hop->head_at > hop->settings.body) {
    hop->own_error =
        fmt::format("the answer took longer than {:g} seconds", static_cast<double>(hop->settings.body.count()) / 1000);
    return 1;
  }
  // Also while waiting for the head: a slow server must not hold a pause or cancel for the
  // whole head limit.
  if (*hop->interrupted && (*hop->interrupted)()) {
    hop->stopped = true;
    return 1;
  }
  return 0;
}

}  // namespace

// ---- helpers ----

std::optional<StopState> stopped_by(const base::Error& error) {
  switch (error.kind()) {
    case base::ErrorKind::Paused: return StopState::Paused;
    case base::ErrorKind::Cancelled:
    case base::ErrorKind::InstallCancelled: return StopState::Cancelled;
    case base::ErrorKind::Other: break;
  }
  return std::nullopt;
}

bool is_loopback(std::string_view url) {
  if (url.rfind("http://", 0) != 0) return false;
  url.remove_prefix(7);
  auto authority = url.substr(0, url.find_first_of("/?#"));
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  auto name = authority.substr(0, colon);
  auto port = authority.substr(colon + 1);
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return false;
  std::uint32_t v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return false;
  }
  return true;
}

std::string host(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  auto rest = url.substr(sep + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

std::string revocation_unchecked_text(std::string_view url) {
  // The host alone: a redirect's target may carry user information or a signed query.
  return fmt::format(
      "couldn't check whether {}'s certificate was revoked (no revocation server answered, or it names none); "
      "going on without that check",
      url_host(url));
}

std::string hex(std::string_view bytes) { return base::ascii::hex(bytes); }

bool readable(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) { return base::ascii::trim(s); }

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+') return std::nullopt;
  auto magnitude = parse_u64(s);
  if (!magnitude) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > max + 1) return std::nullopt;
    if (*magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

Result<std::string> read_text_capped(std::string bytes, const std::optional<std::string>& read_error,
                                     std::uint64_t cap) {
  if (read_error) return fail(*read_error);
  if (!utf8::valid(bytes)) return fail("stream did not contain valid UTF-8");
  if (bytes.size() > cap) return fail(fmt::format("the answer is larger than {} bytes", cap));
  return bytes;
}

std::optional<std::string> Head::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}


// ---- client ----

// One pool per profile. libcurl's shared connection cache is not safe between concurrent
// threads, so open connections live in idle easy handles that one request at a time borrows;
// name lookups and TLS sessions are shared under locks.
struct Http::Pools {
  static constexpr std::size_t MAX_IDLE = 8;

  struct Pool {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idle_mutex;
    std::vector<CURL*> idle;

    CURL* borrow() {
      {
        std::lock_guard guard(idle_mutex);
        if (!idle.empty()) {
          CURL* h = idle.back();
          idle.pop_back();
          return h;
        }
      }
      return curl_easy_init();
    }
    // Keeps the handle's open connections for the next request; forgets this request's settings
    // and callbacks first.
    void give_back(CURL* h) {
      curl_easy_reset(h);
      {
        std::lock_guard guard(idle_mutex);
        if (idle.size() < MAX_IDLE) {
          idle.push_back(h);
          return;
        }
      }
      curl_easy_cleanup(h);
    }
  };
  std::array<Pool, 6> pools;

  Pools() {
    global_init();
    for (auto& p : pools) {
      p.share = curl_share_init();
      curl_share_setopt(p.share, CURLSHOPT_LOCKFUNC, &Pools::lock);
      curl_share_setopt(p.share, CURLSHOPT_UNLOCKFUNC, &Pools::unlock);
      curl_share_setopt(p.share, CURLSHOPT_USERDATA, &p);
      curl_share_setopt(p.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(p.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }
  ~Pools() {
    for (auto& p : pools) {
      for (CURL* h : p.idle) curl_easy_cleanup(h);
      curl_share_cleanup(p.share);
    }
  }
  Pools(const Pools&) = delete;
  Pools& operator=(const Pools&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

long tls_options(bool schannel, bool system_store, bool trust_file) {
  long options = 0;
  if (system_store && !trust_file) options |= CURLSSLOPT_NATIVE_CA;
  // Schannel's own check is strict: where a firewall or proxy keeps the revocation servers
  // away (CryptoAPI fetches them without the user's proxy), every request would fail with
  // CRYPT_E_REVOCATION_OFFLINE while the browser works.
  if (schannel) options |= CURLSSLOPT_REVOKE_BEST_EFFORT;
  return options;
}

Http::Http(Options options)
    : options_(std::make_shared<const Options>(std::move(options))), pools_(std::make_shared<Pools>()) {}

Profile Http::choose(Profile remote, std::string_view url) {
  if (!is_loopback(url)) return remote;
  return (remote == Profile::Download) ? Profile::LocalDownload : Profile::Local;
}

namespace {

// What one request carries from hop to hop.
struct Trip {
  const Request& request;
  ProfileSettings settings;
  std::chrono::steady_clock::time_point started;  // for the overall limit, which libcurl keeps
  std::string url;
  int hop = 0;
};

Trip plan(const Request& request, const Options& o) {
  Trip trip{request, settings_of(request.profile), std::chrono::steady_clock::now(), request.url};
  if (trip.settings.head.count() > 0) trip.settings.head = o.head_limit;
  if (trip.settings.body.count() > 0) trip.settings.body = o.body_limit;
  return trip;
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Credentials go to the first hop only.
HeaderList hop_headers(const Trip& trip) {
  curl_slist* list = nullptr;
  for (const auto& hd : trip.request.headers) list = curl_slist_append(list, header_line(hd).c_str());
  if (trip.hop == 0)
    for (const auto& hd : trip.request.first_hop_headers) list = curl_slist_append(list, header_line(hd).c_str());
  return HeaderList(list, &curl_slist_free_all);
}

// The proxy is decided for every hop by our own no-proxy matching; "" means direct and keeps
// libcurl from reading the environment itself.
void set_proxy(CURL* h, const Trip& trip, const Options& o, std::string& proxy_url) {
  proxy_url.clear();
  const auto& proxy = o.proxy;
  if (trip.settings.proxied && proxy && !proxy->bypasses(url_host(trip.url))) {
    proxy_url = fmt::format("{}://{}:{}", proxy::protocol_scheme(proxy->protocol), proxy->host, proxy->port);
    if (proxy->user) curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy->user->c_str());
    if (proxy->password) curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy->password->c_str());
  }
  curl_easy_setopt(h, CURLOPT_PROXY, proxy_url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// Every option of one hop on a borrowed handle; fails when the overall limit is already spent.
HeaderList resolve_list(const Options& o) {
  curl_slist* list = nullptr;
  for (const auto& entry : o.resolve) list = curl_slist_append(list, entry.c_str());
  return HeaderList(list, &curl_slist_free_all);
}

Status configure(CURL* h, const Trip& trip, Hop& hop, const HeaderList& headers, const HeaderList& resolve,
                 const Options& o, CURLSH* share, std::string& proxy_url) {
  const Request& request = trip.request;
  curl_easy_setopt(h, CURLOPT_URL, trip.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, hop.errors);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (o.trust_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, base::files::to_utf8(*o.trust_file).c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (const long tls = tls_options(system::schannel(), system::use_system_certificate_store(), o.trust_file.has_value()))
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, tls);
  if (resolve) curl_easy_setopt(h, CURLOPT_CONNECT_TO, resolve.get());
  // Downloads receive into a large buffer: fewer, larger chunks at the speed of the wire.
  const bool download = request.profile == Profile::Download || request.profile == Profile::LocalDownload;
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, download ? static_cast<long>(DOWNLOAD_BUFFER) : 262144L);
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (request.decode) {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  const ProfileSettings& settings = trip.settings;
  if (settings.connect.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect.count()));
  if (settings.overall.count() > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        settings.overall - (std::chrono::steady_clock::now() - trip.started));
    if (left.count() <= 0)
      return fail(fmt::format("no complete answer within {} seconds", settings.overall.count() / 1000));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  set_proxy(h, trip, o, proxy_url);

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  return {};
}

// How one hop ended: the answer, or the URL of the next hop.
struct HopEnd {
  std::optional<Answer> answer;
  std::string next;
};

Result<HopEnd> conclude(CURL* h, Hop& hop, CURLcode rc, const Trip& trip) {
  if (hop.stopped && !hop.head_done) {
    Answer answer;
    answer.head = std::move(hop.head);
    answer.stopped = true;
    return HopEnd{std::move(answer), {}};
  }
  if (!hop.head_done) return fail(hop.error_text(rc));
  if (hop.redirect) {
    if (trip.hop + 1 > MAX_REDIRECTS) return fail(fmt::format("too many redirects (more than {})", MAX_REDIRECTS));
    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (!next) return fail("the redirect has no usable location");
    std::string target = next;
    auto scheme = to_lower(target.substr(0, target.find("://")));
    if (scheme != "http" && scheme != "https") return fail("the redirect leads to an unsupported address");
    return HopEnd{std::nullopt, std::move(target)};
  }
  Answer answer;
  answer.head = std::move(hop.head);
  answer.stopped = hop.stopped;
  if (rc != CURLE_OK && !hop.stopped && !hop.skip_body) answer.body_error = hop.error_text(rc);
  return HopEnd{std::move(answer), {}};
}

}  // namespace

namespace {

NoAnswer no_answer(CURL* h, CURLcode rc, bool proxied) {
  NoAnswer why;
  why.proxied = proxied;
  long connect_code = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (proxied && connect_code != 0 && connect_code / 100 != 2) {
    why.kind = NoAnswer::Kind::Proxy;
    why.proxy_status = connect_code;
    return why;
  }
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: why.kind = NoAnswer::Kind::Timeout; break;
    case CURLE_COULDNT_RESOLVE_HOST: why.kind = NoAnswer::Kind::NameLookup; break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: why.kind = NoAnswer::Kind::Proxy; break;
    case CURLE_COULDNT_CONNECT: why.kind = proxied ? NoAnswer::Kind::Proxy : NoAnswer::Kind::Connect; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: why.kind = NoAnswer::Kind::Certificate; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED: why.kind = NoAnswer::Kind::SecureChannel; break;
    default: break;
  }
  return why;
}

}  // namespace

Result<Answer> Http::fetch(const Request& request, const OnHead& on_head, const OnData& on_data,
                           const std::function<bool()>& interrupted, NoAnswer* why) const {
  Trip trip = plan(request, *options_);
  auto& pool = pools_->pools[static_cast<std::size_t>(request.profile)];
  for (;; ++trip.hop) {
    auto give_back = [&pool](CURL* handle) { pool.give_back(handle); };
    std::unique_ptr<CURL, decltype(give_back)> curl(pool.borrow(), give_back);
    if (!curl) return fail("the HTTP client could not start");

    Hop hop;
    hop.on_head = &on_head;
    hop.on_data = &on_data;
    hop.interrupted = &interrupted;
    hop.clock = &options_->clock;
    hop.handle = curl.get();
    hop.log_target = &options_->log_target;
    hop.follow = trip.settings.follow;
    hop.settings = trip.settings;
    hop.head_only = request.method == "HEAD";
    hop.start = options_->clock.now();
    hop.head.url = trip.url;

    const HeaderList headers = hop_headers(trip);
    const HeaderList resolve = resolve_list(*options_);
    std::string proxy_url;
    ZL_CHECK(configure(curl.get(), trip, hop, headers, resolve, *options_, pool.share, proxy_url));
    const CURLcode rc = curl_easy_perform(curl.get());
    auto concluded = conclude(curl.get(), hop, rc, trip);
    if (!concluded && why != nullptr) *why = no_answer(curl.get(), rc, !proxy_url.empty());
    ZL_TRY(HopEnd end, std::move(concluded));
    if (end.answer) return std::move(*end.answer);
    trip.url = std::move(end.next);
  }
}

Result<Captured> fetch_capped(const Http& http, const Request& request, std::uint64_t cap,
                              const std::function<bool(const Head&)>& want_body) {
  Captured out;
  const std::uint64_t limit = cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
  ZL_TRY(Answer answer, http.fetch(
                            request,
                            [&](const Head& head) {
                              out.body_read = want_body(head);
                              return out.body_read;
                            },
                            [&](std::string_view chunk) {
                              std::uint64_t room = limit - out.bytes.size();
                              if (chunk.size() >= room) {
                                out.bytes.append(chunk.substr(0, static_cast<std::size_t>(room)));
                                return false;
                              }
                              out.bytes.append(chunk);
                              return true;
                            }));
  out.head = std::move(answer.head);
  out.read_error = std::move(answer.body_error);
  return out;
}

Result<std::optional<std::string>> Http::get_text(std::string_view url) const {
  Request req;
  req.url = std::string(url);
  req.profile = choose(Profile::Api, url);
  auto got = fetch_capped(*this, req, TEXT_CAP, [](const Head& h) { return h.status == 200; });
  if (!got) return fail(fmt::format("couldn't reach {} ({})", host(url), got.error()));
  if (got->head.status == 404) return std::optional<std::string>{};
  if (got->head.status != 200) return fail(fmt::format("{} answered HTTP {}", host(url), got->head.status));
  auto text = read_text_capped(std::move(got->bytes), got->read_error, TEXT_CAP);
  if (!text) return fail(fmt::format("unreadable answer ({})", text.error()));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace tovik_update::http
