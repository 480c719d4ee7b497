// The action queue that a frame runs once at its end, the toast queues, and the entry points
// views use to start apps and installs.
#include <algorithm>
#include <limits>

#include "app_internal.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

namespace platform = zelvanor_launcher_core::platform;

}  // namespace

void LauncherUi::begin_frame(std::uint64_t frame) {
  if (last_frame == frame) return;
  last_frame = frame;
  dispatched.clear();
}

void LauncherUi::flush_actions() {
  const std::vector<UiAction> taken = std::exchange(pending, {});
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const UiAction& action = taken[i];
    // A later layout pass of the same frame queues the same clicks again: an action runs as
    // often as the most copies of it one run of the queue held.
    const auto earlier = std::count(taken.begin(), taken.begin() + std::ptrdiff_t(i), action);
    const auto done = std::count(dispatched.begin(), dispatched.end(), action);
    if (earlier < done) continue;
    run(action);
    dispatched.push_back(action);
  }
}

void LauncherUi::run(const UiAction& action) {
  if (const auto* send = action.get_if<UiAction::Send>()) {
    backend->send(send->command);
  } else if (const auto* launch = action.get_if<UiAction::Launch>()) {
    auto [it, _] = settings.launches.try_emplace(launch->app, 0);
    if (it->second < std::numeric_limits<std::uint32_t>::max()) ++it->second;
    backend->send(Command::Launch{launch->app});
  } else if (action.is<UiAction::CheckNow>()) {
    check_now();
  } else if (const auto* toast = action.get_if<UiAction::Toast>()) {
    queue_toast(toast->text, toast->error);
  }
}

void LauncherUi::check_now() {
  auto_attempts.clear();
  if (checking) recheck_forced = true;
  backend->send(Command::Check{true});
  backend->send(Command::Detect{});
  last_refresh = backend->now();
}

void LauncherUi::queue_toast(std::string text, bool error) {
  if (queued_toasts.size() >= TOAST_LIMIT) queued_toasts.erase(queued_toasts.begin());
  queued_toasts.push_back({std::move(text), error});
}

void LauncherUi::show_queued_toasts(double clock) {
  for (QueuedToast& q : std::exchange(queued_toasts, {})) {
    if (toasts.size() >= TOAST_LIMIT) toasts.erase(toasts.begin());
    toasts.push_back({std::move(q.text), clock + (q.error ? ERROR_TOAST_SECONDS : TOAST_SECONDS), q.error});
  }
}

void LauncherUi::expire_toasts(double clock) {
  std::erase_if(toasts, [&](const Toast& t) { return t.until <= clock; });
}

void LauncherUi::launch_app(std::string_view app) { pending.emplace_back(UiAction::Launch{std::string(app)}); }

void LauncherUi::install_app(std::string_view app) {
  const bool installs_here = capabilities.can_install && (platform.os == platform::Os::Windows ||
                                                          platform.os == platform::Os::MacOs ||
                                                          platform.os == platform::Os::Linux);
  if (installs_here) {
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const model::AppEntry& e) { return e.app->id == app; });
    if (entry == entries.end() || !entry->installed) {
      const auto folder = settings.install_locations.per_app.find(app);
      dialog = Dialog::Install{std::string(app),
                               folder == settings.install_locations.per_app.end() ? std::string() : folder->second};
      return;
    }
  }
  pending.emplace_back(UiAction::Send{Command::Install{std::string(app)}});
}

}  // namespace zelvanor_launcher_ui::app
