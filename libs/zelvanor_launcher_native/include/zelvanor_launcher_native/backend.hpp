#pragma once
// The one implementation of `Backend`: what never changes after start (folders, HTTPS client,
// release source, host platform) and one shared pointer to the state that the backend and every
// worker thread share (`Shared`, inside the library).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/self_update.hpp"
#include "tovik_update/update.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/clock.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_native/feed_throttle.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/source.hpp"

namespace zelvanor_launcher_native::backend {

using base::Result;
using zelvanor_launcher_core::clock::Clock;
using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::protocol::BackendOptions;
using zelvanor_launcher_core::protocol::Capabilities;
using zelvanor_launcher_core::protocol::Command;
using zelvanor_launcher_core::protocol::Event;
using zelvanor_launcher_core::protocol::WakeCallback;
using zelvanor_launcher_core::release::Release;
using zelvanor_launcher_core::status::Installed;
using manifest::Manifest;
using tovik_update::self_update::Install;

struct Shared;

// The alternatives of `JobKind`.
namespace job_kind {
struct Install {
  bool operator==(const Install&) const = default;
};
// With the user's consent to overwrite the occupied target named by `path` (its display text).
struct InstallReplacing {
  std::string path;
  bool operator==(const InstallReplacing&) const = default;
};
struct Uninstall {
  bool operator==(const Uninstall&) const = default;
};
}  // namespace job_kind

// What an app job is asked to do.
struct JobKind : zelvanor_launcher_core::TaggedUnion<job_kind::Install, job_kind::InstallReplacing, job_kind::Uninstall> {
  using TaggedUnion::TaggedUnion;
  using Install = job_kind::Install;
  using InstallReplacing = job_kind::InstallReplacing;
  using Uninstall = job_kind::Uninstall;
};

// The self-update preparation that the launcher update runs; the program's is
// `self_update::update`.
using SelfUpdate = std::function<base::Status(
    const Install&, const Release&, Platform, const paths::Paths&, const http::Stop&,
    const tovik_update::self_update::PhaseReport&, const tovik_update::self_update::Readiness&)>;

class NativeBackend final : public zelvanor_launcher_core::protocol::Backend {
 public:
  // The pieces a test replaces; the program uses the defaults.
  struct Parts {
    std::function<Result<http::Http>()> http;  // empty: the launcher's real client
    // empty: `GitHubSource` over the release cache
    std::function<std::shared_ptr<source::ReleaseSource>(const http::Http&, const std::filesystem::path&)> source;
    Clock clock = Clock::system();
    SelfUpdate self_update;  // empty: the launcher's own preparation
    // The built-in mirror of the feed, checked at every update check; empty: normal mode.
    std::string mirror = std::string(zelvanor_launcher_core::addresses::BUILTIN_MIRROR);
    // Scheme and host of the maker's API, no final '/'.
    std::string api_host = std::string(zelvanor_launcher_core::addresses::MAKER_API_HOST);
  };

  // Assembles the backend; never fails (a missing piece leaves it working with less).
  static std::unique_ptr<NativeBackend> create(paths::Paths paths, WakeCallback wake, Parts parts);
  static std::unique_ptr<NativeBackend> create(paths::Paths paths, WakeCallback wake);

  void send(Command command) override;
  std::vector<Event> poll() override;
  Capabilities capabilities() override;
  Platform platform() override { return platform_; }
  std::int64_t now() override;

  // Starting operations that `send` dispatches to; each returns at once, its work runs on a
  // worker thread that reports through `Shared::emit`.
  void check(bool force);  // the update check
  void detect_all();       // a detection run over every app
  // Once at start, before the window polls: reports what the saved feed and the release cache
  // know, without a request. Runs on the caller's thread.
  void replay_cache();
  void update_launcher();  // the launcher's own update
  // An install, update or removal job for a suite app (see `JobKind`); at most one per app.
  void start_job(std::string_view app, JobKind kind);
  // The version-list worker for a suite app or the launcher; answers with `Event::Versions`.
  void fetch_versions(std::string_view app);

  BackendOptions options() const;
  std::optional<Installed> installed(std::string_view app) const;

  const paths::Paths& paths() const { return paths_; }
  const std::optional<http::Http>& http() const { return http_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  // For tools that drive the backend without a window: the apps with a running job, whether an
  // update check or a detection run is under way, and a release known as if a check had chosen it.
  std::vector<std::string> running_jobs() const;
  bool checking() const;
  bool detecting() const;
  void know_release(std::string_view app, Release release);
  const std::shared_ptr<source::ReleaseSource>& source() const { return source_; }
  const std::optional<std::filesystem::path>& versions_file() const { return versions_file_; }
  const Clock& clock() const { return clock_; }

 private:
  NativeBackend() = default;

  paths::Paths paths_;
  std::optional<http::Http> http_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<source::ReleaseSource> source_;  // present exactly when `http_` is
  Platform platform_;
  std::optional<std::filesystem::path> versions_file_;
  Clock clock_;
  SelfUpdate self_update_;
  std::string builtin_mirror_;
  std::string api_host_;
};

}  // namespace zelvanor_launcher_native::backend
