/*
 * Sends the launcher's HTTP requests through the capped fetcher and turns each answer into a
 * result that suits its caller: an API answer, a feed text, raw bytes or a redirect address. Each
 * call builds a request and passes a test that decides from the headers whether the body is
 * wanted; the status is judged afterwards. Header values go through a readability check before
 * they are used. The client, token and API base are set at construction, and the const request
 * methods only read them.
 */
#include "zelvanor_launcher_native/http.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelvanor_launcher_native::http {

using tovik_update::http::Captured;
using tovik_update::http::fetch_capped;
using tovik_update::http::Head;
using tovik_update::http::parse_i64;
using tovik_update::http::parse_u64;
using tovik_update::http::Profile;
using tovik_update::http::readable;
using tovik_update::http::Request;
using tovik_update::http::TEXT_CAP;
using tovik_update::http::trim;
using base::fail;
namespace utf8 = base::utf8;

namespace {

// Moves the proxy, trust file and resolver out of the caller's options but leaves token and
// api_base alone, since the constructor still needs them.
tovik_update::http::Options core_options(Http::Options& o) {
  tovik_update::http::Options c;
  c.user_agent = std::string(USER_AGENT);
  c.proxy = std::move(o.proxy);
  c.log_target = std::string(LOG_TARGET);
  // The launcher's installers refuse releases without a digest before downloading; here a
  // digest that isn't 64 hex digits simply never matches.
  c.require_digest = false;
  c.clock = o.clock;
  c.rename = o.rename;
  c.trust_file = std::move(o.trust_file);
  c.resolve = std::move(o.resolve);
  return c;
}

// Unreadable text counts as a missing header, so callers have one empty case to handle.
std::optional<std::string> readable_header(const Head& head, std::string_view name) {
  auto v = head.header(name);
  if (!v || !readable(*v)) return std::nullopt;
  return v;
}

// A Retry-After may also be an HTTP date; that isn't a number, so it counts as absent.
std::optional<std::int64_t> signed_header(const Head& head, std::string_view name) {
  auto v = readable_header(head, name);
  if (!v) return std::nullopt;
  return parse_i64(trim(*v));
}

}  // namespace

// Invalid UTF-8 or blank text gives no token, so requests go out anonymous instead of with an
// empty Bearer value.
std::optional<std::string> read_token(const std::optional<std::string>& raw) {
  if (!raw || !utf8::valid(*raw)) return std::nullopt;
  auto t = utf8::trim(*raw);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Http::Http(Options options)
    : core_(core_options(options)), token_(read_token(options.token)), api_base_(std::move(options.api_base)) {}

// A 304, a 404 and a rate limit are answers, not errors: the caller's cache and hold logic depends
// on telling them apart.
Result<ApiAnswer> Http::get_api(std::string_view url, const std::optional<std::string>& etag) const {
  Request req;
  req.url = std::string(url);
  req.profile = Profile::Api;
  req.headers.push_back({"Accept", "application/vnd.github+json"});
  req.headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
  // A damaged cache must not be able to add header lines.
  if (etag && readable(*etag)) req.headers.push_back({"If-None-Match", *etag});
  // The token is added only for addresses under the API base, and apart from the ordinary headers,
  // as a first-hop header.
  if (token_ && url.size() >= api_base_.size() && url.compare(0, api_base_.size(), api_base_) == 0)
    req.first_hop_headers.push_back({"Authorization", "Bearer " + *token_});

  auto got = fetch_capped(core_, req, API_CAP, [](const Head& h) { return h.status == 200; });
  if (!got) return fail(fmt::format("couldn't reach GitHub ({})", got.error()));
  const Head& head = got->head;
  switch (head.status) {
    case 200: {
      ApiAnswer::Fresh fresh;
      fresh.etag = readable_header(head, "etag");
      auto body = read_text_capped(std::move(got->bytes), got->read_error, API_CAP);
      if (!body) return fail(fmt::format("unreadable answer from GitHub ({})", body.error()));
      fresh.body = std::move(*body);
      return ApiAnswer{std::move(fresh)};
    }
    case 304: return ApiAnswer{ApiAnswer::NotModified{}};
    case 404: return ApiAnswer{ApiAnswer::NotFound{}};
    case 403:
    case 429: break;
    default: return fail(fmt::format("GitHub answered HTTP {}", head.status));
  }

  auto remaining = readable_header(head, "x-ratelimit-remaining");
  auto reset = signed_header(head, "x-ratelimit-reset");
  auto retry = signed_header(head, "retry-after");
  // A negative wait counts as zero, so the time worked out below never lies before now.
  if (retry && *retry < 0) retry = 0;
  const std::int64_t now = core_.options().clock.unix_now();
  std::optional<std::int64_t> retry_until;
  // Pinned to the maximum because signed overflow is undefined: now 1000 and retry 60 give 1060,
  // while a retry above max - now gives max.
  if (retry)
    retry_until = (*retry > std::numeric_limits<std::int64_t>::max() - now) ? std::numeric_limits<std::int64_t>::max()
                                                                            : now + *retry;
  ApiAnswer::RateLimited limited;
  // With the quota spent, the later time wins: reset 5000 against retry 4060 gives 5000, against
  // 5100 gives 5100. With neither, until stays empty and the caller picks the length.
  if (remaining && trim(*remaining) == "0") {
    if (reset && (!retry_until || *retry_until < *reset)) limited.until = reset;
    else if (retry_until) limited.until = retry_until;
  } else if (retry_until) {
    limited.until = retry_until;
  } else if (head.status == 429) {
    // A 429 is a limit even without headers, so it gets a minute's wait.
    limited.until = now + 60;
  } else {
    // A 403 with no sign of a limit is a plain refusal and must not start a hold.
    return fail(fmt::format("GitHub refused the request (HTTP {})", head.status));
  }
  return ApiAnswer{limited};
}

// Unlike get_api, this passes Retry-After on as the plain number sent, for any status but 200. The
// error's last flag is true only for 429.
tl::expected<std::string, FeedError> Http::get_feed(std::string_view url) const {
  Request req;
  req.url = std::string(url);
  req.profile = tovik_update::http::Http::choose(Profile::Feed, url);
  req.headers.push_back({"Accept", "application/json"});
  auto got = fetch_capped(core_, req, TEXT_CAP, [](const Head& h) { return h.status == 200; });
  if (!got) return tl::unexpected(FeedError{std::nullopt, fmt::format("couldn't reach {} ({})", host(url), got.error()), false});
  auto retry_after = signed_header(got->head, "retry-after");
  if (got->head.status == 200) {
    auto body = read_text_capped(std::move(got->bytes), got->read_error, TEXT_CAP);
    if (!body) return tl::unexpected(FeedError{std::nullopt, fmt::format("unreadable answer ({})", body.error()), false});
    return std::move(*body);
  }
  return tl::unexpected(FeedError{retry_after, fmt::format("{} answered HTTP {}", host(url), got->head.status),
                                  got->head.status == 429});
}

// A 404 is a good result holding nothing; other statuses except 200 are errors.
Result<std::optional<std::vector<std::uint8_t>>> Http::get_bytes(std::string_view url, std::uint64_t cap) const {
  using Bytes = std::optional<std::vector<std::uint8_t>>;
  Request req;
  req.url = std::string(url);
  req.profile = tovik_update::http::Http::choose(Profile::Api, url);
  // Needed because a body turned down for its declared length still has status 200 and no bytes,
  // which would otherwise pass for an empty file.
  bool declared_too_big = false;
  auto got = fetch_capped(core_, req, cap, [&](const Head& h) {
    if (h.status != 200) return false;
    if (auto cl = readable_header(h, "content-length"))
      if (auto n = parse_u64(*cl); n && *n > cap) {
        declared_too_big = true;
        return false;
      }
    return true;
  });
  const auto too_big = fmt::format("{} sent more than {} bytes", host(url), cap);
  if (!got) return fail(fmt::format("couldn't reach {} ({})", host(url), got.error()));
  if (got->head.status == 404) return Bytes{};
  if (got->head.status != 200) return fail(fmt::format("{} answered HTTP {}", host(url), got->head.status));
  // Too big is a size, declared or read (the reader stops one byte past the cap), never a text.
  if (declared_too_big || got->bytes.size() > cap) return fail(too_big);
  // A body that broke off within the cap is refused, not handed over short.
  if (got->read_error) return fail(fmt::format("unreadable answer ({})", *got->read_error));
  return Bytes(std::vector<std::uint8_t>(got->bytes.begin(), got->bytes.end()));
}

// HEAD with a cap of 0, as only the Location header matters. A 3xx without a readable Location
// gives the same empty value as a 404; a 200 is an error.
Result<std::optional<std::string>> Http::redirect_target(std::string_view url) const {
  Request req;
  req.method = "HEAD";
  req.url = std::string(url);
  req.profile = Profile::Redirect;
  auto got = fetch_capped(core_, req, 0, [](const Head&) { return false; });
  if (!got) return fail(fmt::format("couldn't reach {} ({})", host(url), got.error()));
  auto status = got->head.status;
  if (status >= 300 && status <= 399) return readable_header(got->head, "location");
  if (status == 404) return std::optional<std::string>{};
  return fail(fmt::format("{} answered HTTP {}", host(url), status));
}

}  // namespace zelvanor_launcher_native::http
