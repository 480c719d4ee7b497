#pragma once
// Apps with a release they can install, for the tests of the cards and their actions.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>


#include "app/window_rig.hpp"

namespace app_test {

// A release of `app` published in March 2025, with its Windows installer.
inline core::release::Release with_asset(const std::string& version, const std::string& app = "orvo") {
  core::release::Release r = release(version, 1741132800);
  r.assets.push_back({app + "-" + version + "-windows-x64.msi", 1000, "https://example.com/" + app + ".msi", std::nullopt});
  return r;
}

// Every app detected and not installed, with a release it can install; the apps in `unanswered`
// have no answer yet (a failed check keeps a release once found).
inline void all_available(Window& w, std::initializer_list<std::string_view> unanswered = {}) {
  for (const auto& e : w.ui->state().entries) {
    const std::string app(e.app->id);
    w.ui->feed(detected(app));
    if (std::find(unanswered.begin(), unanswered.end(), e.app->id) == unanswered.end()) {
      w.ui->feed(found(app, with_asset("1.3.0", app)));
    }
  }
}

}  // namespace app_test
