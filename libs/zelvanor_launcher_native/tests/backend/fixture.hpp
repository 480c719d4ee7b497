#pragma once
// Pieces shared by the backend's suites: a backend assembled over a temporary folder, the events
// it queues as a test waits for them, a release source with scripted version lists and a loopback
// server of release files.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <testserver/testserver.hpp>
#include <testsupport/fake_clock.hpp>
#include <testsupport/testsupport.hpp>

#include "tovik_update/sha256.hpp"
#include "backend/shared.hpp"

namespace backend_fixture {

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
using backend::Event;
using backend::NativeBackend;
using backend::Release;
using zelvanor_launcher_core::fail;

inline std::string sha256(std::string_view bytes) {
  tovik_update::sha256::Hasher h;
  h.update(bytes);
  return h.finish_hex();
}

// Version lists by repository, scripted; `throws` makes a list request throw. Records what it was asked.
class ScriptedSource final : public zelvanor_launcher_native::source::ReleaseSource {
 public:
  std::map<std::string, zelvanor_launcher_core::Result<std::vector<Release>>> lists;
  bool throws = false;

  zelvanor_launcher_native::source::Answer latest(std::string_view, bool) override {
    return {zelvanor_launcher_native::source::LatestRelease::NoRelease{}, zelvanor_launcher_native::source::AnswerRoute::Api};
  }
  zelvanor_launcher_core::Result<std::vector<Release>> versions(std::string_view repo) override {
    {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(repo);
    }
    if (throws) throw std::runtime_error("the list blew up");
    const auto it = lists.find(std::string(repo));
    if (it == lists.end()) return fail("GitHub returned no version list. Try again.");
    return it->second;
  }
  std::optional<std::optional<Release>> cached(std::string_view, bool) const override { return std::nullopt; }
  std::optional<std::string> newest_tag(std::string_view) override { return std::nullopt; }
  std::optional<std::int64_t> rate_limited_until() const override { return std::nullopt; }
  void save() override {}

  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

// A backend over a temporary folder with a fake clock; with `with_http` a plain client (no proxy,
// no token), and the given release source when there is one.
struct Assembled {
  testsupport::TempDir dir;
  testsupport::Env env;
  testsupport::FakeClock clock{1'700'000'000};
  std::atomic<int> wakes{0};
  std::unique_ptr<NativeBackend> backend;
  std::vector<Event> seen;  // every event polled so far, in order

  explicit Assembled(bool with_http = false, std::shared_ptr<zelvanor_launcher_native::source::ReleaseSource> source = {}) {
    env.set("TOVIK_VERSIONS_FILE", (dir / "shared" / "versions.json").string());
    NativeBackend::Parts parts;
    if (with_http) {
      parts.http = [] {
        return zelvanor_launcher_core::Result<zelvanor_launcher_native::http::Http>(
            zelvanor_launcher_native::http::Http(zelvanor_launcher_native::http::Http::Options{}));
      };
    } else {
      parts.http = [] { return zelvanor_launcher_core::Result<zelvanor_launcher_native::http::Http>(fail("no TLS library")); };
    }
    if (source) parts.source = [source](const auto&, const auto&) { return source; };
    parts.clock = clock.clock();
    backend = NativeBackend::create(zelvanor_launcher_native::paths::Paths::under(dir.path()), [this] { ++wakes; },
                                    std::move(parts));
  }

  backend::Shared& shared() const { return *backend->shared(); }
  const zelvanor_launcher_native::paths::Paths& paths() const { return backend->paths(); }

  void set_release(std::string_view app, Release release) const {
    shared().releases.with([&](auto& map) { map.insert_or_assign(std::string(app), std::move(release)); });
  }
  void set_options(const backend::BackendOptions& options) const { shared().options.set(options); }

  // Polls until `done` holds for the events seen so far; false after the time limit.
  bool wait(const std::function<bool(const std::vector<Event>&)>& done,
            std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto got = backend->poll();
      seen.insert(seen.end(), got.begin(), got.end());
      if (done(seen)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits for the app's n-th `Event::Finished`.
  bool wait_finished(const std::string& app, std::size_t n = 1) {
    return wait([&](const std::vector<Event>& events) { return finished(events, app).size() >= n; });
  }
  // Takes the events seen so far.
  std::vector<Event> take() {
    auto got = backend->poll();
    seen.insert(seen.end(), got.begin(), got.end());
    return std::exchange(seen, {});
  }

  static std::vector<zelvanor_launcher_core::Result<std::string>> finished(const std::vector<Event>& events,
                                                                           const std::string& app) {
    std::vector<zelvanor_launcher_core::Result<std::string>> out;
    for (const Event& e : events) {
      if (const auto* f = e.get_if<Event::Finished>(); f != nullptr && f->app == app) out.push_back(f->outcome);
    }
    return out;
  }
};

// Release files on a loopback server under "/releases/download/{tag}/{name}", with ranges. A gate
// holds every download until that many have been asked for; `slow` sends small, delayed chunks.
class ReleaseServer {
 public:
  ReleaseServer()
      : server_([this](const testserver::Request& r) {
          std::unique_lock lock(mutex_);
          const auto it = files_.find(r.path());
          if (it == files_.end()) return testserver::Reply::text(404, "not found");
          ++asked_;
          changed_.notify_all();
          if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return asked_ >= gate_; })) ++gate_timeouts_;
          auto reply = testserver::serve_range(r, it->second);
          if (slow_) {
            reply.chunk_size = 16384;
            reply.chunk_delay = std::chrono::milliseconds(40);
          }
          return reply;
        }) {}

  // A release with one file per name (its digest published with it).
  Release publish(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& files,
                  bool prerelease = false) {
    Release r;
    r.tag = tag;
    r.name = tag;
    r.version = zelvanor_launcher_core::version::parse(tag);
    r.prerelease = prerelease;
    std::lock_guard lock(mutex_);
    for (const auto& [name, bytes] : files) {
      const std::string path = "/releases/download/" + tag + "/" + name;
      files_[path] = bytes;
      r.assets.push_back({name, bytes.size(), server_.url(path), sha256(bytes)});
    }
    return r;
  }
  void gate(std::size_t downloads) {
    std::lock_guard lock(mutex_);
    gate_ = asked_ + downloads;
  }
  void slow(bool on) {
    std::lock_guard lock(mutex_);
    slow_ = on;
  }
  std::vector<testserver::Request> requests() const { return server_.requests(); }
  std::uint64_t bytes_sent() const { return server_.body_bytes_sent(); }
  // Downloads that the gate let go only after its time limit.
  std::size_t gate_timeouts() {
    std::lock_guard lock(mutex_);
    return gate_timeouts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> files_;
  std::size_t asked_ = 0;
  std::size_t gate_ = 0;
  std::size_t gate_timeouts_ = 0;
  bool slow_ = false;
  testserver::Server server_;  // last: its threads stop before the rest goes
};

}  // namespace backend_fixture
