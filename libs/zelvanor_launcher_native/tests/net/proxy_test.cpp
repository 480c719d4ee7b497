#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>

#include "tovik_update/registry.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/proxy.hpp"

namespace zlog = base::log;
namespace registry = tovik_update::registry;

TEST(LauncherProxy, StartUpReadsEnvironmentAndRegistryOnce) {
  testsupport::TempDir dir;
  testsupport::Env env;
  registry::set_location(dir / "registry");
  for (const char* v : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    env.set(v, std::nullopt);
  }

  const std::string key(tovik_update::proxy::INTERNET_SETTINGS_KEY);
  ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "ProxyEnable", registry::dword(1)));
  ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "ProxyServer", registry::sz("corp.example:3128")));
  {
    zlog::Capture capture;
    auto p = zelvanor_launcher_native::proxy::pick();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "corp.example");
    EXPECT_EQ(p->port, 3128);
    EXPECT_EQ(capture.messages(zlog::Level::Info, "zelvanor_launcher_native::proxy"),
              (std::vector<std::string>{"HTTP proxy: HTTP corp.example:3128 (from Windows proxy settings)"}));
  }

  env.set("HTTPS_PROXY", "http://u:hidden@env.example:8081").set("ZELVANOR_LAUNCHER_GITHUB_TOKEN", "  tok  ");
  zlog::Capture capture;
  auto client = zelvanor_launcher_native::http::Http::create();
  EXPECT_EQ(zelvanor_launcher_native::http::read_token(zelvanor_launcher_native::http::Http::live_options().token), "tok");
  ASSERT_TRUE(client.core().options().proxy);
  EXPECT_EQ(client.core().options().proxy->host, "env.example");
  for (const auto& r : capture.records()) EXPECT_EQ(r.message.find("hidden"), std::string::npos) << r.message;
  registry::set_location(std::nullopt);
}
