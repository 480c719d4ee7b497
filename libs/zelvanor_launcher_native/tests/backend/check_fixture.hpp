#pragma once
// A backend wired to a scripted feed server and a fake GitHub on loopback, with a fake clock,
// plus a writer of feed documents. Shared by the check, resolution and replay tests.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakegithub/fakegithub.hpp"
#include "testserver/testserver.hpp"
#include <testsupport/fake_clock.hpp>
#include <testsupport/testsupport.hpp>

#include "backend/shared.hpp"

namespace checkfix {

namespace backend = zelvanor_launcher_native::backend;
namespace http = zelvanor_launcher_native::http;
using backend::AnswerKind;
using backend::AnswerSource;
using backend::Event;
using backend::LatestRelease;
using backend::NativeBackend;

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
class Harness {
 public:
  explicit Harness(std::string mirror = "") : mirror_(std::move(mirror)) {
    env.set("TOVIK_VERSIONS_FILE", (dir / "shared" / "versions.json").string());
    env.set(std::string(backend::FEED_URL_VARIABLE), std::nullopt);
    env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", std::nullopt);
    env.set("ZELVANOR_LAUNCHER_GITHUB_TOKEN", std::nullopt);
  }

  zelvanor_launcher_native::paths::Paths paths() const { return zelvanor_launcher_native::paths::Paths::under(dir.path()); }

  // Builds the backend; files to start from are written before.
  NativeBackend& start(std::function<http::Http::Options()> http_options = {}) {
    NativeBackend::Parts parts;
    parts.http = [http_options] { return zelvanor_launcher_core::Result<http::Http>(http::Http(http_options ? http_options() : http::Http::Options{})); };
    parts.source = [this](const http::Http& client, const std::filesystem::path& cache)
        -> std::shared_ptr<zelvanor_launcher_native::source::ReleaseSource> {
      if (source) return source;
      return std::make_shared<zelvanor_launcher_native::source::GitHubSource>(
          client.clone(), cache, zelvanor_launcher_native::source::Endpoints{gh.api_base(), gh.web_origin(), clock.clock()});
    };
    parts.clock = clock.clock();
    parts.mirror = mirror_;
    parts.api_host = "http://127.0.0.1:" + std::to_string(feed.port());
    // The wake state outlives the harness: a worker may still be inside the callback when the
    // test has taken its last event.
    backend = NativeBackend::create(paths(), [w = wake_] { w->woken(); }, std::move(parts));
    return *backend;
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
  bool checking() const { return backend->shared()->busy[0].load(); }

  std::size_t feed_requests() const { return feed.request_count(); }
  std::size_t github_requests() const { return gh.requests().size(); }

  testsupport::TempDir dir;
  testsupport::Env env;
  testsupport::FakeClock clock{T0};
  fakegithub::FakeGitHub gh;
  testserver::Server feed{testserver::script({testserver::Reply::text(404, "")})};
  std::unique_ptr<NativeBackend> backend;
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

}  // namespace checkfix
