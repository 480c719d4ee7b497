#pragma once
// Apps with a release they can install, for the tests of the cards and their actions.
#include <string>

#include "app/window_rig.hpp"

namespace app_test {

// A release of `app` published in March 2025, with its Windows installer.
inline core::release::Release with_asset(const std::string& version, const std::string& app = "orvo") {
  core::release::Release r = release(version, 1741132800);
  r.assets.push_back({app + "-" + version + "-windows-x64.msi", 1000, "https://example.com/" + app + ".msi", std::nullopt});
  return r;
}

// Every app detected and not installed, with a release it can install.
inline void all_available(Window& w) {
  for (auto& e : w.ui->entries) {
    e.detected = true;
    e.latest = LatestRelease::Found{with_asset("1.3.0", std::string(e.app->id))};
  }
}

}  // namespace app_test
