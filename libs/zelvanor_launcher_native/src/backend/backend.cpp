/*
 * Builds the launcher's backend and carries results from its worker threads to whoever polls it.
 * Workers share one Shared object: they push events into its queue and call the wake callback, and
 * poll takes the events out. A BusyGuard marks a kind of worker as occupied while it lives, and
 * the checking and detecting queries read those same flags. Work that throws or fails still ends
 * in an event, built by the failure function given to start_worker.
 */
#include "backend/shared.hpp"
#include "sentence.hpp"

#include <exception>

#include <fmt/format.h>

#include "tovik_update/pins.hpp"
#include "base/thread.hpp"
#include "base/ascii.hpp"
#include "base/environment.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/pins.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
namespace log = base::log;
using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::Os;

void Shared::emit(Event event) {
  // Queued before the wake call, so a woken poller finds the event; the callback runs after the
  // queue access has ended and may itself poll.
  events.with([&](auto& queue) { queue.push_back(std::move(event)); });
  if (wake) wake();
}

// Returns a copy, since a pointer into the map could dangle once the access ends.
std::optional<Installed> Shared::installed_app(std::string_view app) const {
  return installed.with([&](const auto& map) -> std::optional<Installed> {
    const auto it = map.find(app);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<BusyGuard> BusyGuard::claim(std::shared_ptr<Shared> shared, Worker worker) {
  // exchange sets the flag and returns its old value in one atomic step, so of two simultaneous
  // claims just one sees false and gets the guard.
  if (shared->busy[static_cast<std::size_t>(worker)].exchange(true)) return std::nullopt;
  return BusyGuard(std::move(shared), worker);
}

BusyGuard::~BusyGuard() {
  // A guard whose pointer was moved away holds no claim and must not clear the flag.
  if (shared_) shared_->busy[static_cast<std::size_t>(worker_)].store(false);
}

void start_worker(std::shared_ptr<Shared> shared, std::string thread_name, std::function<void()> body,
                  std::function<Event(std::string)> failure) {
  // Holds its own reference to the shared state, so the failure can still be reported after the
  // body's captures are gone. With an empty failure function no event is sent.
  auto on_failure = [shared, failure = std::move(failure)](const std::string& what) {
    if (failure) shared->emit(failure(what));
  };
  base::thread::start_detached(std::move(thread_name), std::move(body), std::move(on_failure));
}

std::function<Event(std::string)> job_failure(std::string id, std::string action) {
  return [id = std::move(id), action = std::move(action)](std::string what) -> Event {
    return finished(id, action, base::fail(sentence(WORKER_FAILED, what)));
  };
}

Event finished(std::string app, std::string_view action, Result<std::string> outcome) {
  if (!outcome) {
    const TovikApp* row = TovikApp::by_id(app);
    // May be a view into app, which is why app is moved only in the return, after the logging.
    const std::string_view name = row != nullptr                                        ? row->name
                                  : app == zelvanor_launcher_core::protocol::LAUNCHER_ID ? "Zelvanor Launcher"
                                                                                         : std::string_view(app);
    const base::Error& error = outcome.error();
    // Kinds other than Other count as a stop, not a fault, and are logged at info level.
    if (error.kind() == base::ErrorKind::Other) {
      log::warn(LOG_TARGET, "{}: {} failed: {}", name, action, error.text());
    } else {
      log::info(LOG_TARGET, "{}: {} stopped: {}", name, action, error.text());
    }
  }
  return Event::Finished{std::move(app), std::move(outcome)};
}

// Windows sets the first variable only for a 32-bit process on a 64-bit system, where it names the
// real machine. So "ARM64" with "x86" gives Arm64; no first value and "AMD64" gives X64, as does
// having neither.
Platform native_platform_from(const std::optional<std::string>& w6432, const std::optional<std::string>& arch) {
  const std::optional<std::string>& chosen =
      w6432 && base::utf8::valid(*w6432) ? w6432 : arch;
  const bool arm = chosen && base::ascii::iequals(*chosen, "arm64");
  return Platform{Os::Windows, arm ? Arch::Arm64 : Arch::X64};
}

Platform native_platform() { return native_platform_from(base::env("PROCESSOR_ARCHITEW6432"), base::env("PROCESSOR_ARCHITECTURE")); }

std::unique_ptr<NativeBackend> NativeBackend::create(paths::Paths paths, WakeCallback wake, Parts parts) {
  std::unique_ptr<NativeBackend> b(new NativeBackend());
  b->clock_ = std::move(parts.clock);
  b->self_update_ = std::move(parts.self_update);
  b->builtin_mirror_ = std::move(parts.mirror);
  b->api_host_ = std::move(parts.api_host);

  Result<http::Http> client = base::fail("no HTTPS client");
  // A standard exception from the client factory becomes an ordinary error, so creation continues.
  try {
    client = parts.http ? parts.http() : Result<http::Http>(http::Http::create());
  } catch (const std::exception& e) {
    client = base::fail(e.what());
  }
  // Without a client, http_ and source_ stay empty, yet a backend is still returned.
  if (client) {
    b->http_ = std::move(*client);
    b->source_ = parts.source ? parts.source(*b->http_, paths.release_cache())
                              : std::make_shared<source::GitHubSource>(b->http_->clone(), paths.release_cache());
  } else {
    log::error(LOG_TARGET, "HTTPS unavailable: {}", client.error());
  }

  Manifest manifest = Manifest::load(paths.manifest());
  auto throttle = feed_throttle::FeedThrottle::load(paths.feed_throttle(), b->clock_.unix_now());
  b->shared_ = std::make_shared<Shared>(std::move(wake), std::move(manifest), std::move(throttle));

  b->versions_file_ = tovik_update::pins::Pins::default_path();
  if (b->versions_file_) pins::prepare_folder(*b->versions_file_);
  b->platform_ = native_platform();
  // Moved last, because the cache, manifest and throttle paths above are read from it.
  b->paths_ = std::move(paths);
  return b;
}

std::unique_ptr<NativeBackend> NativeBackend::create(paths::Paths paths, WakeCallback wake) {
  return create(std::move(paths), std::move(wake), Parts{});
}

std::vector<Event> NativeBackend::poll() { return shared_->events.take(); }

BackendOptions NativeBackend::options() const { return shared_->options.copy(); }
std::optional<Installed> NativeBackend::installed(std::string_view app) const { return shared_->installed_app(app); }

std::vector<std::string> NativeBackend::running_jobs() const {
  // A job counts as running for as long as it has an entry in the stop map.
  return shared_->stops.with([](const auto& stops) {
    std::vector<std::string> ids;
    for (const auto& [id, stop] : stops) ids.push_back(id);
    return ids;
  });
}

bool NativeBackend::checking() const { return shared_->busy[static_cast<std::size_t>(Worker::Check)].load(); }
bool NativeBackend::detecting() const { return shared_->busy[static_cast<std::size_t>(Worker::Detect)].load(); }

void NativeBackend::know_release(std::string_view app, Release release) {
  shared_->releases.with([&](auto& map) { map.insert_or_assign(std::string(app), std::move(release)); });
}

Capabilities NativeBackend::capabilities() {
  const auto* install = shared_->launcher_install.filled();
  // False both while the install is still undetermined (null pointer) and when it was determined
  // to be none (empty optional).
  return Capabilities{std::string(Capabilities::reveal_label_for(platform_.os)), true,
                      install != nullptr && install->has_value()};
}

std::int64_t NativeBackend::now() {
  const std::int64_t t = clock_.unix_now();
  // A clock before 1970 reads as 0, so callers never get a negative time.
  return t < 0 ? 0 : t;
}

}  // namespace zelvanor_launcher_native::backend
