#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "testserver/testserver.hpp"
#include "testsupport/raw_server.hpp"
#include "tovik_update/http.hpp"

namespace http = tovik_update::http;
using testserver::Reply;
using testserver::Request;
using testserver::Server;

namespace {

http::Http client(std::optional<tovik_update::proxy::Proxy> proxy = std::nullopt) {
  http::Options o;
  o.user_agent = "Test/1";
  o.proxy = std::move(proxy);
  return http::Http(std::move(o));
}

tovik_update::proxy::Proxy proxy_at(std::uint16_t port) {
  tovik_update::proxy::Proxy p;
  p.host = "127.0.0.1";
  p.port = port;
  p.no_proxy = {"localhost", "127.0.0.1", "[::1]"};
  return p;
}

}  // namespace

TEST(HttpHelpers, LoopbackAndHost) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://localhost:8080/feed", true},
      {"http://[::1]:+80", true},
      {"http://127.0.0.1:0?x", true},
      {"http://localhost/feed", false},
      {"https://localhost:8080/", false},
      {"http://LOCALHOST:8080/", false},
      {"http://localhost:65536/", false},
      {"http://localhost:/", false},
      {"HTTP://localhost:80/", false},
      {"http://user@localhost:80/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::is_loopback(c.url), c.loopback) << c.url;

  EXPECT_EQ(http::host("https://u@api.github.com:443/x?y"), "u@api.github.com:443");
  EXPECT_EQ(http::host("https://example.org?q"), "example.org?q");
  EXPECT_EQ(http::host("no scheme/at all"), "no scheme/at all");
  EXPECT_EQ(http::hex(std::string("\x00\xab\xff", 3)), "00abff");
}

// The unchecked-revocation log line names the server only: a redirect's target may carry user
// information or a signed query, which no log keeps.
TEST(HttpHelpers, RevocationNoteNamesTheHostOnly) {
  const std::string expected =
      "couldn't check whether mirror.example's certificate was revoked (no revocation server answered, or it "
      "names none); going on without that check";
  for (const char* url : {"https://mirror.example/feed.json", "https://me:secret@Mirror.Example:8443?sig=abc",
                          "https://mirror.example#frag", "https://token@mirror.example/x?y"}) {
    EXPECT_EQ(http::revocation_unchecked_text(url), expected) << url;
  }
}

// Schannel checks revocation strictly unless told otherwise: behind a network that keeps the
// revocation servers away every request would fail with CRYPT_E_REVOCATION_OFFLINE. Best effort
// ("CURLSSLOPT_REVOKE_BEST_EFFORT: ignore certificate revocation checks in case of missing or
// offline distribution points", curl's CURLOPT_SSL_OPTIONS) still refuses a revoked certificate.
TEST(HttpHelpers, TlsOptionsCheckRevocationBestEffortOnSchannel) {
  const long native = CURLSSLOPT_NATIVE_CA, best_effort = CURLSSLOPT_REVOKE_BEST_EFFORT;
  const struct {
    bool schannel, system_store, trust_file;
    long options;
  } cases[] = {
      {true, true, false, native | best_effort},  // the Windows program
      {true, true, true, best_effort},            // a trust file replaces the store
      {false, false, false, 0},                   // OpenSSL reads the system's bundle itself
      {false, false, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::tls_options(c.schannel, c.system_store, c.trust_file), c.options)
        << c.schannel << c.system_store << c.trust_file;
  }
}

TEST(HttpHelpers, NumbersAndCappedText) {
  EXPECT_EQ(http::parse_i64("-5"), -5);
  EXPECT_EQ(http::parse_i64("+7"), 7);
  EXPECT_EQ(http::parse_i64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(http::parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(http::parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(http::parse_i64("1e3"), std::nullopt);
  EXPECT_EQ(http::parse_i64("+-1"), std::nullopt);
  EXPECT_EQ(http::parse_u64("18446744073709551616"), std::nullopt);

  EXPECT_EQ(http::read_text_capped("abc", std::nullopt, 3).value(), "abc");
  EXPECT_EQ(http::read_text_capped("abcd", std::nullopt, 3).error().text(), "the answer is larger than 3 bytes");
  EXPECT_EQ(http::read_text_capped("\xff", std::nullopt, 3).error().text(), "stream did not contain valid UTF-8");
  EXPECT_EQ(http::read_text_capped("ab", std::string("reset"), 3).error().text(), "reset");
}

TEST(HttpClient, GetTextStatusesGzipAndCaps) {
  Server server([](const Request& r) {
    if (r.path() == "/ok") return Reply::text(200, "hello");
    if (r.path() == "/gz") return Reply::text(200, testserver::gzip("packed text"), {{"Content-Encoding", "gzip"}});
    if (r.path() == "/big") return Reply::text(200, std::string(http::TEXT_CAP + 1, 'x'));
    if (r.path() == "/exact") return Reply::text(200, std::string(http::TEXT_CAP, 'x'));
    if (r.path() == "/missing") return Reply::text(404, "gone");
    return Reply::text(500, "oops");
  });
  auto c = client();
  EXPECT_EQ(c.get_text(server.url("/ok")).value(), "hello");
  EXPECT_EQ(c.get_text(server.url("/gz")).value(), "packed text");
  EXPECT_EQ(c.get_text(server.url("/missing")).value(), std::nullopt);
  EXPECT_EQ(c.get_text(server.url("/exact")).value()->size(), http::TEXT_CAP);
  EXPECT_EQ(c.get_text(server.url("/big")).error().text(), "unreadable answer (the answer is larger than 4194304 bytes)");
  EXPECT_EQ(c.get_text(server.url("/err")).error().text(), "127.0.0.1:" + std::to_string(server.port()) + " answered HTTP 500");
  EXPECT_EQ(server.requests().front().header("user-agent"), "Test/1");

  testserver::Headers many;
  for (int i = 0; i < 400; ++i) many.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
  server.set_handler([&](const Request&) { return Reply::text(200, "x", many); });
  auto huge = c.get_text(server.url("/huge"));
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().text().find("the answer's head is too large"), std::string::npos) << huge.error();

  std::uint16_t dead;
  {
    Server gone([](const Request&) { return Reply::text(200, ""); });
    dead = gone.port();
  }
  auto failed = c.get_text("http://127.0.0.1:" + std::to_string(dead) + "/x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text().rfind("couldn't reach 127.0.0.1:" + std::to_string(dead) + " (", 0), 0u) << failed.error();
}

TEST(HttpClient, RedirectsHopByHop) {
  Server server([](const Request& r) {
    auto p = r.path();
    if (p.rfind("/loop/", 0) == 0) {
      int n = std::stoi(p.substr(6));
      return Reply::text(302, "", {{"Location", "/loop/" + std::to_string(n + 1)}});
    }
    if (p == "/start") return Reply::text(301, "moved", {{"Location", "/end"}});
    if (p == "/nowhere") return Reply::text(302, "");
    return Reply::text(200, "end of the road");
  });
  auto c = client();
  EXPECT_EQ(c.get_text(server.url("/start")).value(), "end of the road");

  // Ten redirects are followed, the eleventh is a failure.
  server.set_handler([](const Request& r) {
    int n = std::stoi(r.path().substr(6));
    if (n == 10) return Reply::text(200, "ten");
    return Reply::text(302, "", {{"Location", "/loop/" + std::to_string(n + 1)}});
  });
  EXPECT_EQ(c.get_text(server.url("/loop/0")).value(), "ten");
  server.set_handler([](const Request& r) {
    int n = std::stoi(r.path().substr(6));
    if (n == 11) return Reply::text(200, "eleven");
    return Reply::text(302, "", {{"Location", "/loop/" + std::to_string(n + 1)}});
  });
  auto too_many = c.get_text(server.url("/loop/0"));
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().text().find("too many redirects"), std::string::npos) << too_many.error();

  // A redirect without a location is the answer.
  server.set_handler([](const Request&) { return Reply::text(302, ""); });
  EXPECT_NE(c.get_text(server.url("/nowhere")).error().text().find("answered HTTP 302"), std::string::npos);
}

TEST(HttpClient, ProxyIsDecidedPerHopAndLoopbackStaysDirect) {
  Server origin([](const Request& r) {
    if (r.path() == "/hop") return Reply::text(302, "", {{"Location", "http://other.invalid/final"}});
    return Reply::text(200, "via " + r.path());
  });
  testserver::RecordingProxy proxy(origin.port());
  auto c = client(proxy_at(proxy.port()));

  // A name that does not resolve anywhere reaches the origin only through the proxy.
  EXPECT_EQ(c.get_text("http://example.invalid/file.txt").value(), "via /file.txt");
  EXPECT_EQ(c.get_text("http://example.invalid/hop").value(), "via /final");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "http://example.invalid/file.txt");
  EXPECT_EQ(seen[1].target, "http://example.invalid/hop");
  EXPECT_EQ(seen[2].target, "http://other.invalid/final");

  // Loopback addresses never use the proxy.
  EXPECT_EQ(c.get_text(origin.url("/direct")).value(), "via /direct");
  EXPECT_EQ(proxy.requests().size(), 3u);

  // HTTPS goes through a tunnel; the tunnel leads to a plain server here, so TLS fails.
  auto tls = c.get_text("https://example.invalid/secure");
  ASSERT_FALSE(tls);
  ASSERT_EQ(proxy.requests().size(), 4u);
  EXPECT_EQ(proxy.requests()[3].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[3].target, "example.invalid:443");

  // A bypassed host connects directly (and fails, as the name does not resolve).
  auto p = proxy_at(proxy.port());
  p.no_proxy.push_back(".invalid");
  auto bypassing = client(p);
  EXPECT_FALSE(bypassing.get_text("http://example.invalid/x"));
  EXPECT_EQ(proxy.requests().size(), 4u);
}

TEST(HttpClient, ProxyCredentialsGoToTheProxyOnly) {
  Server origin([](const Request& r) { return Reply::text(200, r.header("proxy-authorization") ? "leaked" : "clean"); });
  testserver::RecordingProxy proxy(origin.port());
  auto p = proxy_at(proxy.port());
  p.user = "alice";
  p.password = "pa ss";
  EXPECT_EQ(client(p).get_text("http://example.invalid/").value(), "clean");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].header("proxy-authorization"), "Basic YWxpY2U6cGEgc3M=");
}

TEST(HttpClient, UnwantedSmallBodiesKeepTheConnection) {
  Server server([](const Request& r) {
    if (r.path() == "/big404") {
      Reply big;
      big.status = 404;
      big.generated_size = 64u << 20;
      big.generate = testserver::pattern;
      return big;
    }
    return Reply::text(404, "not here");
  });
  auto c = client();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.get_text(server.url("/missing")).value(), std::nullopt);
  EXPECT_EQ(server.connection_count(), 1u);
  // A large one is not read through.
  EXPECT_EQ(c.get_text(server.url("/big404")).value(), std::nullopt);
  EXPECT_LT(server.body_bytes_sent(), (32u << 20));
}

TEST(HttpClient, CopiesShareConnectionsAcrossThreads) {
  Server server([](const Request&) { return Reply::text(200, "pong"); });
  auto c = client();
  std::vector<std::thread> workers;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([copy = c.clone(), &server, &ok] {
      for (int i = 0; i < 25; ++i)
        if (copy.get_text(server.url("/ping")).value_or(std::nullopt) == "pong") ++ok;
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(ok.load(), 200);
  // No request shares a connection with another in flight, yet copies reuse each other's.
  const auto opened = server.connection_count();
  EXPECT_LE(opened, 8u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(c.clone().get_text(server.url("/ping")));
  EXPECT_EQ(server.connection_count(), opened);
}

TEST(HttpClient, LocalProfilesIgnoreEvenAnUnguardedProxy) {
  Server origin([](const Request&) { return Reply::text(200, "local"); });
  testserver::RecordingProxy proxy(origin.port());
  auto p = proxy_at(proxy.port());
  p.no_proxy.clear();
  auto c = client(p);
  EXPECT_EQ(c.get_text(origin.url("/feed")).value(), "local");
  EXPECT_TRUE(proxy.requests().empty());
  // Not a loopback address in the strict sense (https), so the proxied profile and its list decide.
  EXPECT_FALSE(c.get_text("https://127.0.0.1:" + std::to_string(origin.port()) + "/feed"));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
}

TEST(HttpClient, TrailersDoNotRewriteTheAnswer) {
  // A trailer shaped like a status line once turned this 200 into a 404.
  testsupport::RawServer server(testsupport::RawServer::replying(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "5\r\nhello\r\n0\r\nHTTP/1.1 404: x\r\n\r\n"));
  EXPECT_EQ(client().get_text(server.url("/t")).value(), "hello");
}
