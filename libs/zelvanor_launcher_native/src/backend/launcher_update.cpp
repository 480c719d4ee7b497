// The launcher's own update: a worker under the launcher's id that runs the self-update
// preparation and, once the package is ready, waits until no app job runs before it lets the
// update go on and asks the window to quit.
#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "backend/shared.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace zelvanor_launcher_native::backend {

namespace log = base::log;
using base::fail;
using base::Status;
using zelvanor_launcher_core::protocol::LAUNCHER_ID;

std::string still_installing(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const bool one = names.size() == 1;
  const std::string_view them = one ? "it" : "them";
  return fmt::format(
      "Zelvanor Launcher didn't restart to update: {0} {1} still installing. Answer or close any password prompt, let "
      "{2} finish or cancel {2}, then press Update and restart again.",
      fmt::join(names, ", "), one ? "was" : "were", them);
}

namespace {

constexpr std::string_view ACTION = "update";

// Waits until no app job is registered, then sets `restart_pending` under the same lock, so that
// no app job can register after it; gives up after the limit or when the update is stopped.
Status wait_for_app_jobs(Shared& shared, const http::Stop& stop, const Clock& clock) {
  const auto start = clock.now();
  bool announced = false;
  for (;;) {
    ZL_CHECK(stop.check());
    std::vector<std::string> running;
    shared.stops.with([&](const auto& stops) {
      for (const auto& [id, job] : stops) {
        if (id == LAUNCHER_ID) continue;
        const TovikApp* app = TovikApp::by_id(id);
        running.emplace_back(app != nullptr ? app->name : ANOTHER_APP);
      }
      if (running.empty()) shared.restart_pending.store(true);
    });
    if (running.empty()) return {};
    if (std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start) >= LAUNCHER_WAIT_LIMIT) {
      return fail(still_installing(std::move(running)));
    }
    if (!announced) {
      announced = true;
      shared.emit(Event::Progress{std::string(LAUNCHER_ID), JobPhase::Waiting{}});
    }
    clock.sleep(LAUNCHER_WAIT_POLL);
  }
}

// What the worker gets from the backend.
struct LauncherJob {
  std::shared_ptr<JobGuard> guard;
  std::shared_ptr<Shared> shared;
  paths::Paths paths;
  bool has_http = false;
  Install install;
  Release release;
  Platform platform;
  std::shared_ptr<http::Stop> stop;
  Clock clock;
  SelfUpdate self_update;

  void run() {
    ProgressGate gate(clock);
    auto progress = [&](const JobPhase& phase) {
      if (gate.pass(phase)) shared->emit(Event::Progress{std::string(LAUNCHER_ID), phase});
    };
    auto ready = [&]() -> Status { return wait_for_app_jobs(*shared, *stop, clock); };
    Status result = fail(std::string(NO_SECURE_CONNECTIONS));
    if (has_http) result = self_update(install, release, platform, paths, *stop, progress, ready);
    guard->release();
    if (result) {
      log::info(LOG_TARGET, "launcher update {} handed to the update helper", release.tag);
      shared->emit(Event::QuitForUpdate{});
      return;
    }
    shared->restart_pending.store(false);
    shared->emit(finished(std::string(LAUNCHER_ID), ACTION, base::fail_from(std::move(result))));
  }
};

}  // namespace

void NativeBackend::update_launcher() {
  const std::optional<Install>* known = shared_->launcher_install.filled();
  if (known == nullptr || !known->has_value()) {
    shared_->emit(finished(std::string(LAUNCHER_ID), ACTION,
                           fail(tovik_update::self_update::text::cannot_update_itself(
                               self_update::LAUNCHER_APP.display_name))));
    return;
  }
  Install install = **known;
  std::optional<Release> release = shared_->launcher_release.copy();
  if (!release) return;

  auto stop = std::make_shared<http::Stop>();
  const bool registered = shared_->stops.with([&](auto& stops) {
    return stops.emplace(std::string(LAUNCHER_ID), stop).second;
  });
  if (!registered) return;
  auto guard = std::make_shared<JobGuard>(std::string(LAUNCHER_ID), shared_);

  SelfUpdate run_update = self_update_;
  if (!run_update) {
    run_update = [](const Install& i, const Release& r, Platform p, const paths::Paths& f, const http::Stop& s,
                    const tovik_update::self_update::PhaseReport& progress,
                    const tovik_update::self_update::Readiness& ready) {
      return self_update::update(i, r, p, f, s, progress, ready);
    };
  }
  auto job = std::make_shared<LauncherJob>(LauncherJob{guard, shared_, paths_, http_.has_value(), std::move(install),
                                                       std::move(*release), platform_, stop, clock_,
                                                       std::move(run_update)});
  // A worker that stops abnormally leaves app jobs allowed again, as every failure does.
  auto failure = [shared = shared_, guard, report = job_failure(std::string(LAUNCHER_ID), std::string(ACTION))](std::string what) {
    guard->release();
    shared->restart_pending.store(false);
    return report(std::move(what));
  };
  start_worker(shared_, "launcher-update", [job] { job->run(); }, std::move(failure));
}

}  // namespace zelvanor_launcher_native::backend
