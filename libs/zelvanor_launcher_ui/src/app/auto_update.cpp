// Automatic updates: apps with an update nothing else works on, then the launcher itself, each
// (app, version) at most once per run or until the user forces a check.
#include "app_internal.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

namespace log = base::log;
using zelvanor_launcher_core::protocol::LatestRelease;

}  // namespace

void LauncherUi::trigger_auto_updates() { (void)auto_update_apps(); }

std::vector<std::string> LauncherUi::auto_update_apps() {
  std::vector<std::string> sent;
  if (!capabilities.can_install || !settings.auto_update) return sent;

  std::vector<std::pair<std::string, std::string>> candidates;
  for (const model::AppEntry& e : entries) {
    // A download kept after a cancelled install waits for the user, not for us.
    if (!in_filter(e, settings::Filter::Updates) || e.job || e.download_kept || !e.latest) continue;
    const auto* found = e.latest->get_if<LatestRelease::Found>();
    if (found == nullptr) continue;
    std::string v = found->release.version_label();
    if (v.empty()) continue;
    std::pair<std::string, std::string> attempt{std::string(e.app->id), std::move(v)};
    if (auto_attempts.contains(attempt)) continue;
    candidates.push_back(std::move(attempt));
  }
  for (auto& [id, v] : candidates) {
    log::info(LOG_TARGET, "auto-update: queuing update for {} to {}", id, v);
    auto_attempts.emplace(id, v);
    backend->send(Command::Install{id});
    sent.push_back(std::move(id));
  }

  if (capabilities.can_update_self && launcher_release && !launcher_job) {
    std::pair<std::string, std::string> attempt{std::string(LAUNCHER_ID), launcher_release->version_label()};
    if (!auto_attempts.contains(attempt)) {
      log::info(LOG_TARGET, "auto-update: queuing launcher self-update to {}", attempt.second);
      auto_attempts.insert(std::move(attempt));
      backend->send(Command::UpdateLauncher{});
    }
  }
  return sent;
}

}  // namespace zelvanor_launcher_ui::app
