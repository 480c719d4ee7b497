#pragma once
// The backend's test kit: a backend built over a temporary folder with a fake clock, either
// assembled at once (`Assembled`, waiting on the events it polls) or wired to a scripted feed
// server and a fake GitHub on loopback (`Harness`, waiting on the wake callback); a release source
// with scripted version lists, a loopback server of release files and a writer of feed documents.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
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

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fakegithub/fakegithub.hpp>
#include <testserver/testserver.hpp>
#include <testsupport/fake_clock.hpp>
#include <testsupport/testsupport.hpp>

#include "tovik_update/sha256.hpp"
#include "backend/shared.hpp"

namespace backend_fixture {

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
namespace http = zelvanor_launcher_native::http;
using backend::AnswerKind;
using backend::AnswerSource;
using backend::Event;
using backend::LatestRelease;
using backend::NativeBackend;
using backend::Release;
using base::fail;

inline std::string sha256(std::string_view bytes) {
  tovik_update::sha256::Hasher h;
  h.update(bytes);
  return h.finish_hex();
}

// Version lists by repository, scripted; `throws` makes a list request throw. Records what it was
// asked, and how often asked to refetch.
class ScriptedSource final : public zelvanor_launcher_native::source::ReleaseSource {
 public:
  std::map<std::string, base::Result<std::vector<Release>>> lists;
  bool throws = false;

  zelvanor_launcher_native::source::Answer latest(std::string_view, bool) override {
    return {zelvanor_launcher_native::source::LatestRelease::NoRelease{}, zelvanor_launcher_native::source::AnswerRoute::Api};
  }
  base::Result<std::vector<Release>> versions(std::string_view repo) override {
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

  base::Result<std::vector<Release>> refetch_versions(std::string_view repo) override {
    {
      std::lock_guard lock(mutex_);
      ++refetches_;
    }
    return versions(repo);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::size_t refetches() const {
    std::lock_guard lock(mutex_);
    return refetches_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  std::size_t refetches_ = 0;
};

// What every backend of the suites is built over: a temporary folder, its own versions file, a
// fake clock read by the backend as its one clock.
struct Kit {
  explicit Kit(std::int64_t now) : clock(now) {
    env.set("TOVIK_VERSIONS_FILE", (dir / "shared" / "versions.json").string());
  }

  zelvanor_launcher_native::paths::Paths paths() const { return zelvanor_launcher_native::paths::Paths::under(dir.path()); }
  // Builds the backend from `parts`, on the kit's clock.
  NativeBackend& build(NativeBackend::Parts parts, zelvanor_launcher_core::protocol::WakeCallback wake) {
    parts.clock = clock.clock();
    backend = NativeBackend::create(paths(), std::move(wake), std::move(parts));
    return *backend;
  }
  // An HTTPS client factory: a plain client (no proxy, no token) with these options.
  static std::function<base::Result<http::Http>()> plain_http(
      std::function<http::Http::Options()> options = {}) {
    return [options] { return base::Result<http::Http>(http::Http(options ? options() : http::Http::Options{})); };
  }

  testsupport::TempDir dir;
  testsupport::Env env;
  testsupport::FakeClock clock;
  std::unique_ptr<NativeBackend> backend;
};

// A backend assembled at once; with `with_http` a plain client, and the given release source when
// there is one.
struct Assembled : Kit {
  std::atomic<int> wakes{0};
  std::vector<Event> seen;  // every event polled so far, in order

  explicit Assembled(bool with_http = false, std::shared_ptr<zelvanor_launcher_native::source::ReleaseSource> source = {})
      : Kit(1'700'000'000) {
    NativeBackend::Parts parts;
    if (with_http) {
      parts.http = plain_http();
    } else {
      parts.http = [] { return base::Result<http::Http>(fail("no TLS library")); };
    }
    if (source) parts.source = [source](const auto&, const auto&) { return source; };
    build(std::move(parts), [this] { ++wakes; });
  }

  backend::Shared& shared() const { return *backend->shared(); }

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

  static std::vector<base::Result<std::string>> finished(const std::vector<Event>& events,
                                                                           const std::string& app) {
    std::vector<base::Result<std::string>> out;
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


// ---- feed documents ----

constexpr std::int64_t T0 = 1709294400;  // 2024-03-01T12:00:00Z
constexpr const char* SUITE_REPO = "quenz/zelvanor";
constexpr const char* LAUNCHER_REPO = "quenz/zelvanor-launcher";
inline const std::vector<std::string> APPS = {"orvo", "benlo", "castren", "wefta"};

inline std::string rfc3339(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// One app's entry of a feed document; no tag: "no release published".
struct FeedEntry {
  std::string id;
  std::optional<std::string> tag;
  std::int64_t fetched = T0;
  bool prerelease = false;
};

inline std::string feed_json(const std::vector<FeedEntry>& entries, const std::string& announcement = "News") {
  std::string apps;
  for (const FeedEntry& e : entries) {
    const std::string repo = e.id == "zelvanor-launcher" ? LAUNCHER_REPO : SUITE_REPO;
    std::string release = "null";
    if (e.tag)
      release = fmt::format(R"({{"tag":"{}","name":"","notes_markdown":"notes","prerelease":{},"assets":[]}})", *e.tag,
                            e.prerelease ? "true" : "false");
    if (!apps.empty()) apps += ',';
    apps += fmt::format(R"("{}":{{"repo":"{}","app_last_fetched":"{}","latest_release":{}}})", e.id, repo,
                        rfc3339(e.fetched), release);
  }
  return fmt::format(
      R"({{"release_info":{{"apps":{{{}}}}},"important_notices":{{"announcements":[{{"title":"{}","body":"b","created_at":"{}"}}],"alerts":[]}}}})",
      apps, announcement, rfc3339(T0));
}

// Every suite app and the launcher with the same tag.
inline std::vector<FeedEntry> all_entries(const std::string& tag, std::int64_t fetched = T0) {
  std::vector<FeedEntry> out;
  for (const auto& id : APPS) out.push_back({id, tag, fetched});
  out.push_back({"zelvanor-launcher", tag, fetched});
  return out;
}

inline const zelvanor_launcher_core::release::Release* found(const LatestRelease& latest) {
  const auto* f = latest.get_if<LatestRelease::Found>();
  return f ? &f->release : nullptr;
}

template <class E>
std::vector<E> all_of(const std::vector<Event>& events) {
  std::vector<E> out;
  for (const Event& e : events)
    if (const auto* x = e.get_if<E>()) out.push_back(*x);
  return out;
}

// The kept-download reports among the events, as "partial:app" and "kept:app", in order.
inline std::vector<std::string> kept_reports(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    if (const auto* p = e.get_if<Event::Partial>()) out.push_back("partial:" + p->app);
    if (const auto* k = e.get_if<Event::DownloadKept>()) out.push_back("kept:" + k->app);
  }
  return out;
}
inline std::vector<std::string> kept_reports_for_all() {
  std::vector<std::string> out;
  for (const auto& app : APPS) {
    out.push_back("partial:" + app);
    out.push_back("kept:" + app);
  }
  return out;
}

// The backend with its servers. `mirror` is the built-in mirror value; empty gives normal mode,
// whose API host is the feed server.
class Harness : public Kit {
 public:
  explicit Harness(std::string mirror = "") : Kit(T0), mirror_(std::move(mirror)) {
    env.set(std::string(backend::FEED_URL_VARIABLE), std::nullopt);
    env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", std::nullopt);
    env.set("ZELVANOR_LAUNCHER_GITHUB_TOKEN", std::nullopt);
  }

  // Builds the backend; files to start from are written before.
  NativeBackend& start(std::function<http::Http::Options()> http_options = {}) {
    NativeBackend::Parts parts;
    parts.http = plain_http(std::move(http_options));
    parts.source = [this](const http::Http& client, const std::filesystem::path& cache)
        -> std::shared_ptr<zelvanor_launcher_native::source::ReleaseSource> {
      if (source) return source;
      return std::make_shared<zelvanor_launcher_native::source::GitHubSource>(
          client.clone(), cache, zelvanor_launcher_native::source::Endpoints{gh.api_base(), gh.web_origin(), clock.clock()});
    };
    parts.mirror = mirror_;
    parts.api_host = "http://127.0.0.1:" + std::to_string(feed.port());
    // The wake state outlives the harness: a worker may still be inside the callback when the
    // test has taken its last event.
    return build(std::move(parts), [w = wake_] { w->woken(); });
  }

  // Events until one matches, taken from the backend as the window would; fails after 60 s.
  std::vector<Event> until(const std::function<bool(const Event&)>& done) {
    std::vector<Event> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (Event& e : backend->poll()) {
        const bool last = done(e);
        out.push_back(std::move(e));
        if (last) return out;
      }
      std::unique_lock lock(wake_->mutex);
      if (!wake_->cv.wait_until(lock, deadline, [&] { return wake_->wakes > seen_; })) {
        ADD_FAILURE() << "no matching event within 60 s";
        return out;
      }
      seen_ = wake_->wakes;
    }
  }
  std::vector<Event> check(bool force) {
    backend->check(force);
    return until([](const Event& e) { return e.is<Event::CheckFinished>(); });
  }
  bool checking() const { return backend->checking(); }

  std::size_t feed_requests() const { return feed.request_count(); }
  std::size_t github_requests() const { return gh.requests().size(); }

  fakegithub::FakeGitHub gh;
  testserver::Server feed{testserver::script({testserver::Reply::text(404, "")})};
  // Replaces the GitHub source over the fake GitHub when set before `start`.
  std::shared_ptr<zelvanor_launcher_native::source::ReleaseSource> source;

 private:
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t wakes = 0;
    void woken() {
      std::lock_guard lock(mutex);
      ++wakes;
      cv.notify_all();
    }
  };
  std::string mirror_;
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  std::uint64_t seen_ = 0;
};

}  // namespace backend_fixture
