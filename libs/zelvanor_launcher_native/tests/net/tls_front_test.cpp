// The launcher's client reaches GitHub's real https:// URLs on a loopback server through the TLS
// front, and refuses a certificate it was not told to trust or that names another host.
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "testserver/testserver.hpp"
#include "testserver/tls_front.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_native/http.hpp"

namespace http = zelvanor_launcher_native::http;
using testserver::Reply;
using testserver::Request;
using testserver::Server;
using testserver::TlsFront;

namespace {

http::Http::Options through(const TlsFront& front) {
  http::Http::Options o;
  o.token = "tok-123";
  o.trust_file = front.trust_file();
  o.resolve = front.resolve();
  return o;
}

}  // namespace

TEST(TlsFront, GithubUrlsReachTheLoopbackServer) {
  const std::string zip(200000, 'z');
  Server github([&](const Request& r) {
    if (r.path() == "/asset.zip") return testserver::serve_range(r, zip);
    return Reply::text(200, r.header("host").value_or("?") + " " + r.path() + " " +
                                r.header("authorization").value_or("none"));
  });
  TlsFront front(github.port());
  http::Http client(through(front));

  // The program's own API base: the token goes to api.github.com only.
  auto api = client.get_api("https://api.github.com/repos/o/r/releases/latest", std::nullopt);
  ASSERT_TRUE(api) << api.error();
  auto* fresh = std::get_if<http::ApiAnswer::Fresh>(&api->value);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->body, "api.github.com /repos/o/r/releases/latest Bearer tok-123");

  auto text = client.get_text("https://github.com/o/r/releases/download/v1/SHA256SUMS");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->value_or(""), "github.com /o/r/releases/download/v1/SHA256SUMS none");

  testsupport::TempDir dir;
  http::Stop stop;
  auto done = client.download("https://objects.githubusercontent.com/asset.zip", dir / "asset.zip", zip.size(),
                              tovik_update::sha256::hex(zip), stop, {});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testsupport::TempDir::read(dir / "asset.zip"), zip);
  EXPECT_GE(front.handshakes(), 3u);
  EXPECT_EQ(front.failed_handshakes(), 0u);
}

TEST(TlsFront, CertificateNotTrustedOrForAnotherHostIsRefused) {
  Server github([](const Request&) { return Reply::text(200, "reached"); });
  TlsFront front(github.port());
  testserver::TestCertificates other;

  struct Case {
    const char* what;
    std::function<void(http::Http::Options&)> change;
    const char* url;
  };
  const std::vector<Case> cases = {
      {"another authority", [&](auto& o) { o.trust_file = other.trust_file(); }, "https://github.com/x"},
      {"the system's store", [](auto& o) { o.trust_file.reset(); }, "https://github.com/x"},
      {"a host the certificate does not name",
       [&](auto& o) { o.resolve.push_back("example.com:443:127.0.0.1:" + std::to_string(front.port())); },
       "https://example.com/x"},
  };
  for (const auto& c : cases) {
    auto o = through(front);
    c.change(o);
    http::Http client(std::move(o));
    auto got = client.get_text(c.url);
    ASSERT_FALSE(got) << c.what;
    // Refused in the handshake (curl's own words), not for want of a connection.
    EXPECT_NE(got.error().text().find("SSL"), std::string::npos) << c.what << ": " << got.error();
  }
  EXPECT_EQ(github.request_count(), 0u);
}
