#include <gtest/gtest.h>

#include <map>

#include "tovik_update/proxy.hpp"
#include "base/log.hpp"

namespace proxy = tovik_update::proxy;
namespace registry = tovik_update::registry;
namespace zlog = base::log;

namespace {

proxy::EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

registry::Value raw(registry::Type type, std::vector<std::uint8_t> data) { return registry::Value{type, std::move(data)}; }

registry::Value utf16(std::string_view ascii) {
  registry::Value v{registry::Type::Sz, {}};
  for (char c : ascii) {
    v.data.push_back(static_cast<std::uint8_t>(c));
    v.data.push_back(0);
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

struct FakeSettings {
  std::map<std::string, registry::Value> values;
  int reads = 0;
  proxy::RegistryReader reader() {
    return [this](std::string_view name) -> std::optional<registry::Value> {
      ++reads;
      auto it = values.find(std::string(name));
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

registry::Value dword_le(std::uint32_t v) {
  return raw(registry::Type::Dword, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
}

}  // namespace

TEST(Proxy, WindowsProxyServerForms) {
  using SP = proxy::SystemProxy;
  struct Case {
    std::string text;
    std::optional<SP> expected;
  };
  const std::vector<Case> cases = {
      {"proxy.corp:8080", SP{"proxy.corp", 8080}},
      {"proxy.corp:8080/", SP{"proxy.corp", 8080}},
      {"proxy.corp:8080/path", std::nullopt},
      {"http=h1:80;https=h2:443", SP{"h2", 443}},
      {"HTTP=h1:81", SP{"h1", 81}},
      {"ftp=f:21;socks=s:1080", std::nullopt},
      {"https=https://h2:443", std::nullopt},
      {"https=http://h2:443", SP{"h2", 443}},
      {"[::1]:8080", SP{"[::1]", 8080}},
      {"[::1]", SP{"[::1]", std::nullopt}},
      {"[::1]x", std::nullopt},
      {"::1:8080", std::nullopt},
      {"proxy:65536", std::nullopt},
      {"proxy:0", SP{"proxy", 0}},
      {"proxy:+81", SP{"proxy", 81}},
      {"proxy", SP{"proxy", std::nullopt}},
      {"user@proxy:80", std::nullopt},
      {":80", std::nullopt},
      {" ; ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::windows_proxy_server(c.text), c.expected) << c.text;
}

TEST(Proxy, BypassAndNoProxyMatching) {
  EXPECT_EQ(proxy::windows_bypass("<local>;*.corp.example;10.0.*"),
            (std::vector<std::string>{"*.corp.example", "10.0.*"}));
  EXPECT_EQ(proxy::windows_bypass("<LOCAL> a b;;c"), (std::vector<std::string>{"a", "b", "c"}));

  struct Case {
    const char* entry;
    const char* host;
    bool matches;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {"*.corp.example", "a.corp.example", true},
      {"*.corp.example", "corp.example", false},
      {".corp.example", "x.CORP.example", true},
      {".corp.example", "corp.example", false},
      {"10.0.*", "10.0.3.4", true},
      {"10.0.*", "110.0.3.4", false},
      {"Intranet", "intranet", true},
      {"intranet", "intranet.example", false},
      {"[::1]", "[::1]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::no_proxy_matches(c.entry, c.host), c.matches) << c.entry << " " << c.host;
}

TEST(Proxy, EnvironmentComesFirstInOrder) {
  zlog::Capture capture;
  FakeSettings settings;
  settings.values["ProxyEnable"] = dword_le(1);
  settings.values["ProxyServer"] = utf16("win:3128");
  auto p = proxy::pick(env_of({{"HTTPS_PROXY", "http://user:s3cret@env.proxy"}, {"http_proxy", "http://other:1"}}),
                       settings.reader());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "env.proxy");
  EXPECT_EQ(p->port, 80);
  EXPECT_EQ(p->user, "user");
  EXPECT_EQ(p->password, "s3cret");
  EXPECT_EQ(settings.reads, 0);
  EXPECT_EQ(p->no_proxy, (std::vector<std::string>{"localhost", "127.0.0.1", "[::1]"}));
  EXPECT_EQ(capture.messages(zlog::Level::Info),
            (std::vector<std::string>{"HTTP proxy: HTTP env.proxy:80 (from environment variables)"}));
  for (const auto& r : capture.records()) EXPECT_EQ(r.message.find("s3cret"), std::string::npos);

  auto all = proxy::pick(env_of({{"ALL_PROXY", "socks5h://s:1"}, {"HTTPS_PROXY", "http://h:2"}}), settings.reader());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->protocol, proxy::Protocol::Socks5h);

  // An unusable value is skipped for the next variable.
  auto skipped = proxy::pick(env_of({{"ALL_PROXY", "ftp://x:1"}, {"https_proxy", "SOCKS://s"}}), settings.reader());
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->protocol, proxy::Protocol::Socks5);
  EXPECT_EQ(skipped->port, 1080);
}

TEST(Proxy, NoProxyVariablesAndLoopbackNames) {
  FakeSettings none;
  auto p = proxy::pick(env_of({{"HTTP_PROXY", "p:8"}, {"NO_PROXY", ""}, {"no_proxy", "skip.me"}}), none.reader());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->no_proxy, (std::vector<std::string>{"localhost", "127.0.0.1", "[::1]"}));
  auto q = proxy::pick(env_of({{"HTTP_PROXY", "p:8"}, {"no_proxy", " .Corp.example , ,bad entry,x"}}), none.reader());
  ASSERT_TRUE(q);
  EXPECT_EQ(q->no_proxy, (std::vector<std::string>{".corp.example", "x", "localhost", "127.0.0.1", "[::1]"}));
  EXPECT_TRUE(q->bypasses("a.corp.example"));
  EXPECT_TRUE(q->bypasses("localhost"));
  EXPECT_FALSE(q->bypasses("github.com"));
}

TEST(Proxy, WindowsSettings) {
  zlog::Capture capture;
  FakeSettings s;
  s.values["ProxyEnable"] = dword_le(1);
  s.values["ProxyServer"] = utf16("http=h1:80;https=Corp:8080");
  s.values["ProxyOverride"] = utf16("<local>;*.corp.example;10.0.*");
  auto p = proxy::pick(env_of({}), s.reader());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->protocol, proxy::Protocol::Http);
  EXPECT_EQ(p->host, "Corp");
  EXPECT_EQ(p->port, 8080);
  EXPECT_EQ(p->no_proxy,
            (std::vector<std::string>{"localhost", "127.0.0.1", "[::1]", "*.corp.example", "10.0.*"}));
  EXPECT_TRUE(capture.contains(zlog::Level::Info, "HTTP proxy: HTTP Corp:8080 (from Windows proxy settings)"));

  s.values["ProxyServer"] = utf16("host");
  EXPECT_EQ(proxy::pick(env_of({}), s.reader())->port, 80);

  // Disabled or malformed switches mean direct connections.
  const std::vector<registry::Value> off = {
      dword_le(0),
      utf16("1"),
      raw(registry::Type::Qword, {1, 0, 0, 0, 0, 0, 0, 0}),
      raw(registry::Type::Dword, {1, 0, 0}),
  };
  for (const auto& v : off) {
    s.values["ProxyEnable"] = v;
    EXPECT_FALSE(proxy::pick(env_of({}), s.reader()));
  }
  s.values["ProxyEnable"] = raw(registry::Type::DwordBigEndian, {0, 0, 0, 1});
  EXPECT_TRUE(proxy::pick(env_of({}), s.reader()));
  s.values.erase("ProxyServer");
  EXPECT_FALSE(proxy::pick(env_of({}), s.reader()));
}
