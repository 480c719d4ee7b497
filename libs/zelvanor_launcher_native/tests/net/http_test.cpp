
/*
 * Checks the launcher's HTTP client against local test servers: which headers go out, how a status
 * becomes an answer or an error, and where a body is too long. A handler picks the reply by path
 * or by case, a client is made for that server, and the test then looks at the returned value, the
 * requests the server recorded or the captured log. The client's unix time is fixed, so the end of
 * a rate limit comes out as an exact number.
 */
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "testserver/testserver.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/http.hpp"

namespace http = zelvanor_launcher_native::http;
namespace zlog = base::log;
using testserver::Headers;
using testserver::Reply;
using testserver::Request;
using testserver::Server;

namespace {

constexpr std::int64_t FIXED_NOW = 1700000000;

http::Http client(const Server& api, std::optional<std::string> token = "tok-123") {
  http::Http::Options o;
  o.token = std::move(token);
  // The base decides which requests carry the token, so a client made here is bound to the one
  // server passed in.
  o.api_base = api.url("/");
  o.clock = tovik_update::http::Clock::system();
  o.clock.unix_now = [] { return FIXED_NOW; };
  return http::Http(std::move(o));
}

}  // namespace

TEST(LauncherHttp, TokenReading) {
  // A missing value, white space alone and the byte 0xFF, which can't occur in UTF-8, give no
  // token. Otherwise just the surrounding white space is removed.
  EXPECT_EQ(http::read_token(std::nullopt), std::nullopt);
  EXPECT_EQ(http::read_token(" \t\n"), std::nullopt);
  EXPECT_EQ(http::read_token("\xff"), std::nullopt);
  EXPECT_EQ(http::read_token("  ghp_abc \n"), "ghp_abc");
}

TEST(LauncherHttp, TokenOnlyForTheApiBaseAndNeverOnARedirectHop) {
  // Both servers answer with the authorization header they received, so the final body tells
  // whether the token reached the last hop. This server is declared first because the handler of
  // `api` refers to it and locals are destroyed in reverse order.
  Server other([](const Request& r) { return Reply::text(200, r.header("authorization").value_or("none")); });
  Server api([&](const Request& r) {
    if (r.path() == "/away") return Reply::text(302, "", {{"Location", other.url("/landed")}});
    // A relative Location stays on the same server, so a lost token here can't be put down to a
    // change of host.
    if (r.path() == "/here") return Reply::text(302, "", {{"Location", "/echo"}});
    return Reply::text(200, r.header("authorization").value_or("none"));
  });
  auto c = client(api);
  // A failed call or another kind of answer gives "?", which matches none of the expected texts.
  auto body = [&](const std::string& url) {
    auto a = c.get_api(url, std::nullopt);
    EXPECT_TRUE(a) << url;
    auto* fresh = a ? std::get_if<http::ApiAnswer::Fresh>(&a->value) : nullptr;
    return fresh ? fresh->body : std::string("?");
  };
  EXPECT_EQ(body(api.url("/")), "Bearer tok-123");
  EXPECT_EQ(body(api.url("/repos/x/y/releases")), "Bearer tok-123");
  // Another host, and the base's host in other letters.
  EXPECT_EQ(body(other.url("/repos")), "none");
  // This reaches the same server, but the host isn't written like the one in the base, and that is
  // enough to withhold the token.
  EXPECT_EQ(body("http://LOCALHOST:" + std::to_string(api.port()) + "/x"), "none");
  // Redirects on the same host or elsewhere lose the header.
  EXPECT_EQ(body(api.url("/here")), "none");
  EXPECT_EQ(body(api.url("/away")), "none");
  EXPECT_EQ(api.requests().front().header("authorization"), "Bearer tok-123");
  EXPECT_EQ(api.requests().front().header("accept"), "application/vnd.github+json");
  EXPECT_EQ(api.requests().front().header("x-github-api-version"), "2022-11-28");
  EXPECT_EQ(api.requests().front().header("user-agent"), "ZelvanorLauncher/" + std::string(zelvanor_launcher_core::build_info::VERSION));
  // The first hop must still carry the token. Otherwise "none" above could also mean that it was
  // never sent at all.
  for (const auto& r : api.requests()) {
    if (r.path() == "/here" || r.path() == "/away") {
      EXPECT_TRUE(r.header("authorization"));
    }
  }

  // A token of white space is no token; get_text never sends it.
  EXPECT_EQ(client(api, "   ").get_api(api.url("/"), std::nullopt).value().value.index(), 0u);
  EXPECT_EQ(api.requests().back().header("authorization"), std::nullopt);
  // This client does hold a token, so the missing header is the doing of get_text.
  ASSERT_TRUE(c.get_text(api.url("/text")));
  EXPECT_EQ(api.requests().back().header("authorization"), std::nullopt);
}

TEST(LauncherHttp, ApiAnswersAndEtags) {
  Server api([](const Request& r) {
    auto p = r.path();
    if (p == "/fresh") return Reply::text(200, "[]", {{"ETag", "W/\"abc\""}});
    if (p == "/badtag") return Reply::text(200, "[]", {{"ETag", "caf\xc3\xa9"}});
    // The 304 comes just for the exact tag with its quotes, so NotModified below proves that the
    // header was sent unchanged.
    if (p == "/cond") return Reply::text(r.header("if-none-match") == "\"v1\"" ? 304 : 200, "");
    if (p == "/gone") return Reply::text(404, "");
    if (p == "/exact") return Reply::text(200, std::string(http::API_CAP, 'a'));
    if (p == "/big") return Reply::text(200, std::string(http::API_CAP + 1, 'a'));
    return Reply::text(500, "");
  });
  auto c = client(api);
  auto fresh = std::get<http::ApiAnswer::Fresh>(c.get_api(api.url("/fresh"), std::nullopt)->value);
  EXPECT_EQ(fresh.body, "[]");
  EXPECT_EQ(fresh.etag, "W/\"abc\"");
  // A tag with bytes outside ASCII is dropped, but the answer itself still counts as fresh.
  EXPECT_EQ(std::get<http::ApiAnswer::Fresh>(c.get_api(api.url("/badtag"), std::nullopt)->value).etag, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<http::ApiAnswer::NotModified>(c.get_api(api.url("/cond"), "\"v1\"")->value));
  EXPECT_TRUE(std::holds_alternative<http::ApiAnswer::NotFound>(c.get_api(api.url("/gone"), std::nullopt)->value));
  EXPECT_EQ(c.get_api(api.url("/other"), std::nullopt).error().text(), "GitHub answered HTTP 500");
  // The cap is inclusive: 16777216 bytes pass, and one more is an error rather than a shortened
  // body.
  EXPECT_EQ(std::get<http::ApiAnswer::Fresh>(c.get_api(api.url("/exact"), std::nullopt)->value).body.size(), http::API_CAP);
  EXPECT_EQ(c.get_api(api.url("/big"), std::nullopt).error().text(),
            "unreadable answer from GitHub (the answer is larger than 16777216 bytes)");

  // An empty ETag is still sent; a damaged one that could add header lines is not.
  ASSERT_TRUE(c.get_api(api.url("/cond"), ""));
  EXPECT_EQ(api.requests().back().header("if-none-match"), "");
  // The whole tag is left out, not just the part after the line break, and the request still goes
  // out without a condition.
  ASSERT_TRUE(c.get_api(api.url("/cond"), "\"v1\"\r\nX-Injected: 1"));
  EXPECT_EQ(api.requests().back().header("if-none-match"), std::nullopt);
  EXPECT_EQ(api.requests().back().header("x-injected"), std::nullopt);
}

TEST(LauncherHttp, RateLimitRules) {
  struct Case {
    const char* name;
    int status;
    Headers headers;
    // Empty means limited with no known end. It isn't looked at when `error` is set.
    std::optional<std::int64_t> until;
    const char* error = nullptr;
  };
  const std::string r100 = std::to_string(FIXED_NOW + 100), r900 = std::to_string(FIXED_NOW + 900);
  // A 429 counts as a rate limit even when bare; a 403 needs a remaining count of 0 or a
  // Retry-After. The reset time counts only when 0 requests remain, and the later of the two times
  // wins: a reset at +100 with a retry of 500 gives +500. With neither usable, a 429 waits 60
  // seconds and a 403 has no known end.
  const std::vector<Case> cases = {
      {"429 bare", 429, {}, FIXED_NOW + 60},
      {"403 bare", 403, {}, std::nullopt, "GitHub refused the request (HTTP 403)"},
      {"403 remaining 0 only", 403, {{"X-RateLimit-Remaining", "0"}}, std::nullopt},
      {"retry later than reset", 403, {{"X-RateLimit-Remaining", " 0 "}, {"X-RateLimit-Reset", r100}, {"Retry-After", "500"}}, FIXED_NOW + 500},
      {"reset later than retry", 403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", r900}, {"Retry-After", "500"}}, FIXED_NOW + 900},
      {"reset only", 429, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", r100}}, FIXED_NOW + 100},
      {"remaining 5 with retry", 403, {{"X-RateLimit-Remaining", "5"}, {"X-RateLimit-Reset", r900}, {"Retry-After", "30"}}, FIXED_NOW + 30},
      {"negative retry", 429, {{"Retry-After", "-5"}}, FIXED_NOW},
      {"date retry", 429, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, FIXED_NOW + 60},
      {"huge retry", 403, {{"Retry-After", "9223372036854775807"}}, INT64_MAX},
      {"bad reset", 403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "12x"}}, std::nullopt},
  };
  // The handler picks its reply by this counter, so it must outlive the server and move on only
  // after get_api has returned.
  std::size_t i = 0;
  Server api([&](const Request&) { return Reply::text(cases[i].status, "", cases[i].headers); });
  auto c = client(api);
  for (; i < cases.size(); ++i) {
    const auto& k = cases[i];
    auto a = c.get_api(api.url("/r"), std::nullopt);
    if (k.error) {
      ASSERT_FALSE(a) << k.name;
      EXPECT_EQ(a.error().text(), k.error) << k.name;
      continue;
    }
    ASSERT_TRUE(a) << k.name << ": " << a.error();
    auto* limited = std::get_if<http::ApiAnswer::RateLimited>(&a->value);
    ASSERT_TRUE(limited) << k.name;
    // A retry of -5 gives now and not an earlier time, the largest number stops at INT64_MAX
    // instead of overflowing, and a date is treated like no value.
    EXPECT_EQ(limited->until, k.until) << k.name;
  }
}

TEST(LauncherHttp, FeedBytesAndRedirectTarget) {
  Server server([](const Request& r) {
    auto p = r.path();
    if (p == "/feed") return Reply::text(200, "{\"ok\":1}");
    if (p == "/slow") return Reply::text(429, "", {{"Retry-After", " -5 "}});
    if (p == "/cached") return Reply::text(304, "");
    // The length is given because the data ends in a zero byte, which a plain C string would lose.
    if (p == "/png") return Reply::text(200, std::string("\x89PNG\0", 5));
    if (p == "/stream") {
      Reply r = Reply::text(200, "abcdef");
      // Without a declared length the size is unknown beforehand, so the cap has to be enforced
      // while reading.
      r.content_length = false;
      return r;
    }
    if (p == "/latest") return Reply::text(302, "", {{"Location", "https://example.invalid/tag/v1"}});
    if (p == "/nolocation") return Reply::text(302, "");
    if (p == "/missing") return Reply::text(404, "");
    return Reply::text(200, "plain");
  });
  auto c = client(server);
  const auto h = "127.0.0.1:" + std::to_string(server.port());

  EXPECT_EQ(c.get_feed(server.url("/feed")).value(), "{\"ok\":1}");
  EXPECT_EQ(server.requests().back().header("accept"), "application/json");
  auto slow = c.get_feed(server.url("/slow")).error();
  // The number is trimmed but keeps its sign, unlike in get_api, so the user of this error has to
  // handle negative values, as FeedThrottle does by ignoring them.
  EXPECT_EQ(slow.retry_after, -5);
  EXPECT_TRUE(slow.throttled);
  EXPECT_EQ(slow.message, h + " answered HTTP 429");
  for (const char* p : {"/cached", "/missing"}) {
    auto e = c.get_feed(server.url(p)).error();
    EXPECT_FALSE(e.throttled);
    EXPECT_EQ(e.retry_after, std::nullopt);
  }

  auto png = c.get_bytes(server.url("/png"), 5).value();
  ASSERT_TRUE(png);
  EXPECT_EQ(png->size(), 5u);
  EXPECT_EQ(c.get_bytes(server.url("/png"), 4).error().text(), h + " sent more than 4 bytes");
  EXPECT_EQ(c.get_bytes(server.url("/stream"), 5).error().text(), h + " sent more than 5 bytes");
  EXPECT_EQ(c.get_bytes(server.url("/stream"), 6).value()->size(), 6u);
  // A 404 is an empty result and not an error, while a 304 is an error because this call sent no
  // condition.
  EXPECT_EQ(c.get_bytes(server.url("/missing"), 5).value(), std::nullopt);
  EXPECT_EQ(c.get_bytes(server.url("/cached"), 5).error().text(), h + " answered HTTP 304");
  // A limit computed as cap + 1 would wrap to 0 here and refuse the body.
  EXPECT_EQ(c.get_bytes(server.url("/png"), UINT64_MAX).value()->size(), 5u);

  // The target is returned without being fetched; a host under .invalid could never resolve.
  EXPECT_EQ(c.redirect_target(server.url("/latest")).value(), "https://example.invalid/tag/v1");
  EXPECT_EQ(server.requests().back().method, "HEAD");
  EXPECT_EQ(c.redirect_target(server.url("/nolocation")).value(), std::nullopt);
  EXPECT_EQ(c.redirect_target(server.url("/missing")).value(), std::nullopt);
  // A missing Location or a 404 means no target, but a 200 is an error.
  EXPECT_EQ(c.redirect_target(server.url("/plain")).error().text(), h + " answered HTTP 200");
}

TEST(LauncherHttp, DeclaredLengthAboveTheCapIsRefusedUnread) {
  Server server([](const Request&) {
    Reply r = Reply::text(200, "x");
    // One declared byte is already over a cap of 0, the smallest cap there is.
    r.declared_length = "1";
    return r;
  });
  auto c = client(server);
  const auto h = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(c.get_bytes(server.url("/one"), 0).error().text(), h + " sent more than 0 bytes");
}

TEST(LauncherHttp, DownloadLogsUnderTheLauncherTarget) {
  testsupport::TempDir dir;
  Server server([](const Request&) { return Reply::text(404, ""); });
  zlog::Capture capture;
  auto r = client(server).download(server.url("/f"), dir / "a.zip", 10, "short", http::Stop(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the file is no longer on the release page");
  // A message under another log name wouldn't be counted here, so this checks both the name and
  // that the 404 is reported just once.
  EXPECT_EQ(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::http").size(), 1u);
}
