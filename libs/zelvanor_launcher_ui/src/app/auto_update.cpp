// Automatic updates: apps with an update nothing else works on, then the launcher itself, each
// (app, version) at most once per run or until the user forces a check.
#include "app/engine.hpp"
#include "app_internal.hpp"
#include "base/log.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

namespace log = base::log;
using zelvanor_launcher_core::protocol::LatestRelease;

}  // namespace

void Engine::trigger_auto_updates() { (void)auto_update_apps(); }

std::vector<std::string> Engine::auto_update_apps() {
  std::vector<std::string> sent;
  if (!state_.capabilities.can_install || !state_.settings.auto_update) return sent;

  std::vector<std::pair<std::string, std::string>> candidates;
  for (const model::AppEntry& e : state_.entries) {
    // A download kept after a cancelled install waits for the user, not for us.
    if (!state_.in_filter(e, settings::Filter::Updates) || e.job || e.download_kept || !e.latest) continue;
    const auto* found = e.latest->get_if<LatestRelease::Found>();
    if (found == nullptr) continue;
    std::string v = found->release.version_label();
    if (v.empty()) continue;
    std::pair<std::string, std::string> attempt{std::string(e.app->id), std::move(v)};
    if (state_.auto_attempts.contains(attempt)) continue;
    candidates.push_back(std::move(attempt));
  }
  for (auto& [id, v] : candidates) {
    log::info(LOG_TARGET, "auto-update: queuing update for {} to {}", id, v);
    state_.auto_attempts.emplace(id, v);
    backend_->send(Command::Install{id});
    sent.push_back(std::move(id));
  }

  if (state_.capabilities.can_update_self && state_.launcher_release && !state_.launcher_job) {
    std::pair<std::string, std::string> attempt{std::string(LAUNCHER_ID), state_.launcher_release->version_label()};
    if (!state_.auto_attempts.contains(attempt)) {
      log::info(LOG_TARGET, "auto-update: queuing launcher self-update to {}", attempt.second);
      state_.auto_attempts.insert(std::move(attempt));
      backend_->send(Command::UpdateLauncher{});
    }
  }
  return sent;
}

}  // namespace zelvanor_launcher_ui::app
