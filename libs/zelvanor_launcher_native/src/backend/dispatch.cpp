// The one way the window asks for work: each command is decided at once on the window's thread
// and either starts a worker or changes shared state. Nothing here waits for the work.
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"
#include "backend/shared.hpp"
#include "sentence.hpp"
#include "zelvanor_launcher_native/launch.hpp"
#include "zelvanor_launcher_native/pins.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
namespace log = base::log;
using base::fail;
using zelvanor_launcher_core::protocol::LAUNCHER_ID;

namespace {

// Joins the call operators of several lambdas in one object for std::visit. A command type that
// none of the lambdas accepts is then a compile error.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Only the pre-release choice and the tracks change which releases a check picks; folders and
// preferred kinds don't.
bool changes_releases(const BackendOptions& before, const BackendOptions& after) {
  return before.prereleases != after.prereleases || before.versions != after.versions ||
         before.launcher_version != after.launcher_version;
}

}  // namespace

// Runs work for a slot on at most one worker and keeps only the latest waiting piece. If A is
// running and B then C arrive, C overwrites B, and A's worker runs C next. It therefore suits only
// work where the newest call makes the older ones pointless.
void run_newest(const std::shared_ptr<Shared>& shared, Guarded<Shared::Newest> Shared::*slot,
                std::string thread_name, std::function<void()> work) {
  Guarded<Shared::Newest>& guarded = (*shared).*slot;
  // Storing the work and claiming the worker happen under one lock. exchange returns the old flag,
  // so only the caller that found it false starts a thread.
  const bool start = guarded.with([&](Shared::Newest& n) {
    n.pending = std::move(work);
    return !std::exchange(n.running, true);
  });
  if (!start) return;  // the running worker takes it next
  const auto take = [&guarded] {
    // Finding nothing to do and clearing the flag must be one step. Otherwise work stored in
    // between would see a running worker and wait for one that is about to leave.
    return guarded.with([](Shared::Newest& n) {
      std::function<void()> next = std::exchange(n.pending, nullptr);
      if (!next) n.running = false;
      return next;
    });
  };
  const auto stopped = [&guarded] { guarded.with([](Shared::Newest& n) { n.running = false; }); };
  // The worker holds `shared`, and with it the slot.
  const auto body = [shared, take, stopped] {
    try {
      while (const std::function<void()> next = take()) next();
    } catch (...) {
      // The next work must not wait for a worker that is gone.
      stopped();
      throw;
    }
  };
  try {
    start_worker(shared, thread_name, body);
  } catch (const std::exception& e) {
    // No worker exists after a failed start, so the flag is taken back; left set, it would keep
    // later calls from starting one.
    stopped();
    log::warn(LOG_TARGET, "couldn't start {}: {}", thread_name, e.what());
  }
}

void write_choices(const std::shared_ptr<Shared>& shared, const fs::path& file, pins::Choices choices) {
  // The work runs on the worker, which holds `shared`.
  run_newest(shared, &Shared::choices_to_write, "version-choices", [raw = shared.get(), file, choices = std::move(choices)] {
    // Three results: an error is logged and shown, true is logged as written, and false passes
    // silently.
    const auto synced = pins::sync(file, choices);
    if (!synced) {
      log::warn(LOG_TARGET, "couldn't write the version choices: {}", synced.error());
      // The window shows the choice as made; the user learns that the suite's apps won't see it.
      raw->emit(Event::ChoicesNotSaved{sentence(CHOICES_NOT_SAVED, synced.error())});
    } else if (*synced) {
      log::info(LOG_TARGET, "version choices written to {}", base::files::to_utf8(file));
    }
  });
}

// Takes the command by value, so a handler may move parts out of it, as InstallReplacing does with
// its path. Handlers run in full on the calling thread.
void NativeBackend::send(Command command) {
  using C = Command;
  std::visit(
      Overloaded{
          [&](C::Check& c) { check(c.force); },
          [&](C::Detect&) { detect_all(); },
          [&](C::FetchVersions& c) { fetch_versions(c.app); },
          [&](C::Install& c) { start_job(c.app, JobKind::Install{}); },
          [&](C::InstallReplacing& c) { start_job(c.app, JobKind::InstallReplacing{std::move(c.path)}); },
          [&](C::Uninstall& c) { start_job(c.app, JobKind::Uninstall{}); },
          [&](C::Launch& c) {
            const TovikApp* row = TovikApp::by_id(c.app);
            // An unknown id is dropped without an event. A known app with no copy gets a failed
            // outcome, and a successful launch sends nothing.
            if (row == nullptr) return;
            const auto copy = installed(c.app);
            if (!copy) {
              shared_->emit(finished(c.app, "open", fail(sentence(NOT_INSTALLED, row->name))));
              return;
            }
            if (auto started = install::launch(*row, *copy); !started) {
              shared_->emit(finished(c.app, "open", base::fail_from(std::move(started))));
            }
          },
          [&](C::Reveal& c) {
            const auto copy = installed(c.app);
            if (!copy) return;
            std::optional<std::string> reason;
            std::error_code ec;
            const fs::path location = base::files::from_utf8(copy->location);
            // The error_code form doesn't throw. A location that can't be examined is reported the
            // same way as one that no longer exists.
            if (const auto st = fs::status(location, ec); ec || !fs::exists(st)) {
              reason = std::string(NOT_A_FILE_HERE);
            } else if (auto shown = process::reveal(location); !shown) {
              reason = std::move(shown).error().text();
            }
            if (reason) shared_->emit(finished(c.app, "show", fail(sentence(COULD_NOT_SHOW, *reason))));
          },
          [&](C::Pause& c) {
            // Only a running job has an entry here; with none, pausing does nothing.
            shared_->stops.with([&](auto& stops) {
              if (const auto it = stops.find(c.app); it != stops.end()) it->second->pause();
            });
          },
          [&](C::Cancel& c) {
            // Copies the pointer out under the lock and cancels outside it. The copy keeps the
            // Stop alive even if the job ends and erases its entry in between.
            const auto stop = shared_->stops.with([&](auto& stops) -> std::shared_ptr<http::Stop> {
              const auto it = stops.find(c.app);
              return it == stops.end() ? nullptr : it->second;
            });
            if (stop) {
              stop->cancel();
              return;
            }
            // No job is running, so cancelling means dropping the kept part of an earlier
            // download. The two events below go out even if nothing was planned, so the window
            // stops showing a kept download.
            if (const TovikApp* row = TovikApp::by_id(c.app)) {
              if (const auto planned = planned_download(*row, *shared_, paths_.cache, platform_, options())) {
                http::discard(planned->path, planned->size);
              }
            }
            shared_->emit(Event::Partial{c.app, std::nullopt});
            shared_->emit(Event::DownloadKept{c.app, false});
          },
          [&](C::UpdateLauncher&) { update_launcher(); },
          [&](C::Reserved&) {},
          [&](C::Configure& c) {
            // The comparison must come before the assignment, and both sit under one lock so that
            // each Configure is compared with the options it really replaces.
            const bool changed = shared_->options.with([&](BackendOptions& stored) {
              const bool differs = changes_releases(stored, c.options);
              stored = c.options;
              return differs;
            });
            if (versions_file_) {
              pins::Choices choices(c.options.versions.begin(), c.options.versions.end());
              // The launcher's own track shares the map with the apps' tracks, and replaces any
              // entry already stored under that id.
              choices.insert_or_assign(std::string(LAUNCHER_ID), c.options.launcher_version);
              write_choices(shared_, *versions_file_, std::move(choices));
            }
            // The kept downloads follow the newest options; their file checks stay off this thread.
            run_newest(shared_, &Shared::kept_to_report, "kept-downloads",
                       [shared = shared_.get(), cache = paths_.cache, platform = platform_] {
                         // Read when the work runs and not when it was queued, so after several
                         // quick changes the report matches the last one.
                         const BackendOptions now = shared->options.copy();
                         for (const TovikApp& app : TovikApp::all()) report_partial(app, *shared, cache, platform, now);
                       });
            // Forced, because a check that finished a moment ago would otherwise make this one too
            // soon and leave releases picked under the old options.
            if (changed) check(true);
          },
      },
      command.value);
}

}  // namespace zelvanor_launcher_native::backend
