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

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
namespace log = base::log;
using base::fail;
using zelvanor_launcher_core::protocol::LAUNCHER_ID;

namespace {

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

void write_choices(const std::shared_ptr<Shared>& shared, const fs::path& file, pins::Choices choices) {
  const bool start = shared->choices_to_write.with([&](Shared::ChoicesToWrite& w) {
    w.pending = std::move(choices);
    return !std::exchange(w.writing, true);
  });
  if (!start) return;  // the running writer takes them next
  const auto take = [shared] {
    return shared->choices_to_write.with([](Shared::ChoicesToWrite& w) {
      std::optional<pins::Choices> next = std::exchange(w.pending, std::nullopt);
      if (!next) w.writing = false;
      return next;
    });
  };
  const auto body = [shared, take, file] {
    try {
      while (const std::optional<pins::Choices> next = take()) {
        const auto synced = pins::sync(file, *next);
        if (!synced) {
          log::warn(LOG_TARGET, "couldn't write the version choices: {}", synced.error());
          // The window shows the choice as made; the user learns that the suite's apps won't see it.
          shared->emit(Event::ChoicesNotSaved{sentence(CHOICES_NOT_SAVED, synced.error())});
        } else if (*synced) {
          log::info(LOG_TARGET, "version choices written to {}", file.string());
        }
      }
    } catch (...) {
      // The next choices must not wait for a writer that is gone.
      shared->choices_to_write.with([](Shared::ChoicesToWrite& w) { w.writing = false; });
      throw;
    }
  };
  try {
    start_worker(shared, "version-choices", body);
  } catch (const std::exception& e) {
    shared->choices_to_write.with([](Shared::ChoicesToWrite& w) { w.writing = false; });
    log::warn(LOG_TARGET, "couldn't start writing the version choices: {}", e.what());
  }
}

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
            const fs::path location(copy->location);
            if (const auto st = fs::status(location, ec); ec || !fs::exists(st)) {
              reason = std::string(NOT_A_FILE_HERE);
            } else if (auto shown = process::reveal(location); !shown) {
              reason = std::move(shown).error().text();
            }
            if (reason) shared_->emit(finished(c.app, "show", fail(sentence(COULD_NOT_SHOW, *reason))));
          },
          [&](C::Pause& c) {
            shared_->stops.with([&](auto& stops) {
              if (const auto it = stops.find(c.app); it != stops.end()) it->second->pause();
            });
          },
          [&](C::Cancel& c) {
            const auto stop = shared_->stops.with([&](auto& stops) -> std::shared_ptr<http::Stop> {
              const auto it = stops.find(c.app);
              return it == stops.end() ? nullptr : it->second;
            });
            if (stop) {
              stop->cancel();
              return;
            }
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
            const bool changed = shared_->options.with([&](BackendOptions& stored) {
              const bool differs = changes_releases(stored, c.options);
              stored = c.options;
              return differs;
            });
            if (versions_file_) {
              pins::Choices choices(c.options.versions.begin(), c.options.versions.end());
              choices.insert_or_assign(std::string(LAUNCHER_ID), c.options.launcher_version);
              write_choices(shared_, *versions_file_, std::move(choices));
            }
            const BackendOptions copy = options();
            for (const TovikApp& app : TovikApp::all()) report_partial(app, *shared_, paths_.cache, platform_, copy);
            if (changed) check(true);
          },
      },
      command.value);
}

}  // namespace zelvanor_launcher_native::backend
