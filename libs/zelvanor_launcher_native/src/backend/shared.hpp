#pragma once
// The backend's inside: the state that the backend and every worker thread share, the workers'
// guards, and the pieces of the jobs, checks and the launcher's own update that tests call
// directly. Seen by the backend's sources and tests only.
//
// Locks: each field of `Shared` has its own; no operation holds two at once, and none is held
// while the wake callback runs, a request goes out or a file is written (the manifest's writers
// hold its lock across the save so that two saves never interleave). Workers hold the `Shared`
// through the shared pointer, so they may outlive the window.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/feed.hpp"
#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_native/pins.hpp"

namespace zelvanor_launcher_native::backend {

// Every backend source logs under one target.
inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::backend";

// The failure a worker ends its job with when its body throws.
inline constexpr std::string_view WORKER_FAILED = "the job stopped unexpectedly ({})";

// A value behind its own mutex. Copies out, or runs a function on the value under the lock.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // The value, leaving a default one behind.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// A slot filled once, by whichever thread reads it first; later readers get the same answer.
template <class T>
class Once {
 public:
  template <class F>
  const T& get(F&& compute) {
    std::call_once(flag_, [&] {
      value_.emplace(compute());
      filled_.store(true, std::memory_order_release);
    });
    return *value_;
  }
  // None until filled.
  const T* filled() const { return filled_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::once_flag flag_;
  std::optional<T> value_;
  std::atomic<bool> filled_{false};
};

// Workers that run once at a time; index into `Shared::busy`.
enum class Worker : std::size_t { Check = 0, Detect = 1 };

template <class V>
using ById = std::map<std::string, V, std::less<>>;

struct Shared {
  Shared(WakeCallback wake, Manifest manifest, feed_throttle::FeedThrottle throttle)
      : wake(std::move(wake)), manifest(std::move(manifest)), feed_throttle(std::move(throttle)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  WakeCallback wake;  // callable from any thread; never called under a lock of ours
  Guarded<std::vector<Event>> events;  // oldest first, no limit
  Guarded<ById<Release>> releases;     // chosen by the last check or the start-up replay
  Guarded<ById<Installed>> installed;  // what detection or a finished job found
  // Running jobs, at most one per id; an id is busy exactly while it has an entry.
  Guarded<ById<std::shared_ptr<http::Stop>>> stops;
  Guarded<Manifest> manifest;
  Guarded<BackendOptions> options;
  Guarded<std::optional<std::int64_t>> last_check;
  Guarded<std::optional<Release>> launcher_release;  // the newer launcher a check offered
  Once<std::optional<Install>> launcher_install;  // how the running launcher is installed
  Guarded<ById<std::int64_t>> asked_at;
  Guarded<std::set<std::string, std::less<>>> answered;
  Guarded<std::uint32_t> feed_failures;
  Guarded<std::optional<std::int64_t>> feed_answered_at;
  Guarded<feed_throttle::FeedThrottle> feed_throttle;
  // Work of which only the newest counts (see `run_newest`): what is still to run, and whether its
  // worker runs.
  struct Newest {
    std::function<void()> pending;
    bool running = false;
  };
  Guarded<Newest> choices_to_write;  // the version choices
  Guarded<Newest> kept_to_report;    // the kept downloads, after a change of the options
  std::atomic<bool> restart_pending{false};
  std::array<std::atomic<bool>, 2> busy{};
  std::atomic<bool> all_answered{false};

  // Queues the event, then calls `wake` once the queue's lock is released.
  void emit(Event event);
  // A copy of the app's entry in `installed`.
  std::optional<Installed> installed_app(std::string_view app) const;
};

// Holds a `busy` flag while a worker runs; clears it on every way out.
class BusyGuard {
 public:
  // None when the flag was set already (the worker runs). Claimed by one atomic exchange.
  static std::optional<BusyGuard> claim(std::shared_ptr<Shared> shared, Worker worker);
  BusyGuard(BusyGuard&& other) noexcept = default;
  BusyGuard& operator=(BusyGuard&&) = delete;
  BusyGuard(const BusyGuard&) = delete;
  ~BusyGuard();

 private:
  BusyGuard(std::shared_ptr<Shared> shared, Worker worker) : shared_(std::move(shared)), worker_(worker) {}
  std::shared_ptr<Shared> shared_;
  Worker worker_;
};

// Starts a detached worker thread. A body that throws is logged and, when `failure` is given,
// ends with the event it makes of the text (see `job_failure`).
void start_worker(std::shared_ptr<Shared> shared, std::string thread_name, std::function<void()> body,
                  std::function<Event(std::string)> failure = {});
// `Event::Finished` for the id with `WORKER_FAILED`, logged as `finished` logs it.
std::function<Event(std::string)> job_failure(std::string id, std::string action);

// `Event::Finished` for what the window asked of the app ("install", "open", ...). A failure is
// logged here, once, naming the app and the action: at warning level, or at info for a pause or
// cancel that the user asked for. Every `Event::Finished` the backend queues is made here.
Event finished(std::string app, std::string_view action, Result<std::string> outcome);

// Runs `work` on a worker named `thread_name`, one at a time per slot: the worker runs the newest
// work handed over until none is left, so a burst of changes ends with the last one and the
// window's thread never waits for the files.
void run_newest(const std::shared_ptr<Shared>& shared, Guarded<Shared::Newest> Shared::*slot,
                std::string thread_name, std::function<void()> work);
// Writes the version choices into the shared file through `run_newest` ("version-choices").
void write_choices(const std::shared_ptr<Shared>& shared, const std::filesystem::path& file, pins::Choices choices);

// The host: Windows, with the architecture from PROCESSOR_ARCHITEW6432 (when set and valid text),
// else PROCESSOR_ARCHITECTURE: "arm64" in any case is ARM64, anything else x64.
Platform native_platform();
Platform native_platform_from(const std::optional<std::string>& w6432, const std::optional<std::string>& arch);

// ---- app jobs, planned downloads and version lists ----

using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Asset;
using manifest::Record;

// Outcome texts of the jobs and of the dispatch ({} the app's display name unless said otherwise).
inline constexpr std::string_view NOT_INSTALLED = "{} isn't installed";
inline constexpr std::string_view REMOVED = "{} was removed";
inline constexpr std::string_view RESTARTING =
    "Zelvanor Launcher is restarting to finish its update. Try again once it's back.";
inline constexpr std::string_view FLATPAK_UNSUPPORTED = "{} is a Flatpak, which is not supported on this platform";
inline constexpr std::string_view NO_SECURE_CONNECTIONS = "secure connections aren't available on this system";
inline constexpr std::string_view NO_RELEASE_YET = "the selected release hasn't been found yet. Check for updates first.";
inline constexpr std::string_view TRACK_NOT_MET =
    "the selected version isn't available yet. Check for updates before installing.";
inline constexpr std::string_view NO_APPIMAGE_FOR_FOLDER = "this release has no AppImage for a custom install folder";
inline constexpr std::string_view NO_DOWNLOAD = "{} {} has no download for {}";  // name, version label, platform
inline constexpr std::string_view PUT_BACK_LOOKUP_FAILED =
    "couldn't find {0} {1} to put back if going back fails ({2}), so nothing was changed.";
inline constexpr std::string_view PUT_BACK_UNPUBLISHED =
    "{0} {1} isn't published any more, so it couldn't be put back if going back fails. Nothing was changed.";
inline constexpr std::string_view PUT_BACK_NO_ASSET = "{0} {1} has no matching download to put back, so nothing was changed.";
inline constexpr std::string_view ALREADY_EXISTS = "{} already exists";  // the path
inline constexpr std::string_view CONNECTION_DROPPING =
    "The download paused because the connection keeps dropping. Press Resume to continue where it stopped.";
inline constexpr std::string_view RECORD_NOT_SAVED = "couldn't save the install record: {}";
inline constexpr std::string_view RECORD_NOT_SAVED_AFTER_REMOVAL = "couldn't save the install record after removing {}: {}";
inline constexpr std::string_view COULD_NOT_SHOW = "Couldn't show it: {}";
inline constexpr std::string_view CHOICES_NOT_SAVED =
    "Couldn't save the version choice where the apps' own updates read it: {}";
inline constexpr std::string_view NOT_A_FILE_HERE = "it isn't a file on this computer";

// Keeps a job's id registered in `Shared::stops`; its end (or `release`) removes the entry, on
// every way out of the worker.
class JobGuard {
 public:
  JobGuard(std::string id, std::shared_ptr<Shared> shared) : id_(std::move(id)), shared_(std::move(shared)) {}
  JobGuard(JobGuard&& other) noexcept = default;
  JobGuard& operator=(JobGuard&&) = delete;
  JobGuard(const JobGuard&) = delete;
  ~JobGuard() { release(); }
  // Removes the entry now; later calls do nothing.
  void release();
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  std::shared_ptr<Shared> shared_;
};

// Thins download progress: a `Downloading` report that is neither the first (0 bytes) nor the
// last (all bytes) passes only when 50 ms have gone by since the last report that passed; every
// other phase always passes. The first report always passes.
class ProgressGate {
 public:
  static constexpr std::chrono::nanoseconds INTERVAL{50'000'000};
  explicit ProgressGate(Clock clock) : clock_(std::move(clock)), last_(clock_.now() - std::chrono::seconds(1)) {}
  bool pass(const JobPhase& phase);

 private:
  Clock clock_;
  std::chrono::steady_clock::time_point last_;
};

// The user pinned a version older than the installed one: the track is pinned to the release's
// tag and the installed version ranks above the release's (build metadata ignored).
bool is_chosen_downgrade(const VersionTrack& track, const Release& release, const Installed& installed);

// Whether an occupied install target needs the user's consent.
namespace replace_answer {
struct NotNeeded {
  bool operator==(const NotNeeded&) const = default;
};
struct Consented {
  bool operator==(const Consented&) const = default;
};
struct Ask {
  std::filesystem::path path;
  bool operator==(const Ask&) const = default;
};
}  // namespace replace_answer
struct ReplaceAnswer
    : zelvanor_launcher_core::TaggedUnion<replace_answer::NotNeeded, replace_answer::Consented, replace_answer::Ask> {
  using TaggedUnion::TaggedUnion;
  using NotNeeded = replace_answer::NotNeeded;
  using Consented = replace_answer::Consented;
  using Ask = replace_answer::Ask;
};
// Consented exactly when the consented text equals the occupied path's display text byte for byte.
ReplaceAnswer replace_consent(const std::optional<std::filesystem::path>& occupied,
                              const std::optional<std::string>& consented);

// "{name} updated to {version}" after an installed copy, else "{name} installed: {version}".
std::string installed_text(const TovikApp& app, bool had_copy, const Release& release);

// Whether the release fits the track: Stable (unless pre-releases are on) needs a release that is
// no pre-release and has a version without a pre-release part; Nightly a nightly; Pinned its tag.
bool fits_track(const VersionTrack& track, bool prereleases, const Release& release);

// The asset an install of the app would download for the release, with its kind.
struct PlannedAsset {
  Asset asset;
  PackageKind kind = PackageKind::Msi;
  bool operator==(const PlannedAsset&) const = default;
};
std::optional<PlannedAsset> planned_asset(const TovikApp& app, const Release& release, Platform platform,
                                          const BackendOptions& options, const std::optional<Installed>& installed,
                                          const std::optional<Record>& record);

// Where that download would go now (the downloads folder of the cache folder) and its size.
struct PlannedDownload {
  std::filesystem::path path;
  std::uint64_t size = 0;
  bool operator==(const PlannedDownload&) const = default;
};
std::optional<PlannedDownload> planned_download(const TovikApp& app, Shared& shared, const std::filesystem::path& cache,
                                                Platform platform, const BackendOptions& options);
// Emits `Event::Partial` (the partial file's length and the expected size, when one is there) and
// then `Event::DownloadKept` (the complete download is on disk).
void report_partial(const TovikApp& app, Shared& shared, const std::filesystem::path& cache, Platform platform,
                    const BackendOptions& options);

// Drops the app's record from the shared manifest and saves "installed.json"; a failed save is
// logged and given back, the in-memory change stays.
base::Status forget_record(Shared& shared, const paths::Paths& paths, std::string_view app);

// Portable steps that a kill cut off, put right (`portable::recover`) with the shared record and
// the install locations; `only`: that app's.
std::vector<std::string> recover_cut_off(Shared& shared, const paths::Paths& paths, const BackendOptions& options,
                                         std::optional<std::string_view> only = std::nullopt);

// The repository to ask for the app's releases: the catalog's, followed through the saved feed's
// repository renames.
std::string repository_for(const TovikApp& app, const std::filesystem::path& cache);

// The launcher's own row beside the four suite apps (id "zelvanor-launcher").
const TovikApp& launcher_row();

// ---- the launcher's own update ----

// The launcher update waits this long for running app jobs, looking this often.
inline constexpr std::chrono::seconds LAUNCHER_WAIT_LIMIT{600};
inline constexpr std::chrono::milliseconds LAUNCHER_WAIT_POLL{100};
// A running job whose id is no suite app.
inline constexpr std::string_view ANOTHER_APP = "another app";
// "Zelvanor Launcher didn't restart to update: {names} {was|were} still installing. …", the names
// in byte order without repeats.
std::string still_installing(std::vector<std::string> names);

// ---- Update check, per-app release resolution and start-up replay.

using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::feed::Feed;
using zelvanor_launcher_core::protocol::AnswerKind;
using zelvanor_launcher_core::protocol::AnswerSource;
using zelvanor_launcher_core::protocol::LatestRelease;

// Failure texts of the check (each app's, when no check can start without HTTPS).
inline constexpr std::string_view CHECK_WITHOUT_HTTPS = "secure connections aren't available";
inline constexpr std::string_view MIRROR_SILENT = "the local mirror didn't answer";
// An unforced check this soon after the last one does nothing.
inline constexpr std::int64_t CHECK_SPACING = 240;
// The variable that points feed requests at a loopback server.
inline constexpr std::string_view FEED_URL_VARIABLE = "ZELVANOR_LAUNCHER_FEED_URL";

// The release source's route as the protocol names it.
AnswerKind answer_kind(source::AnswerRoute route);
// What the release cache holds, as the window reads it: none when it holds nothing for the
// repository, `NoRelease` for a cached "nothing published".
std::optional<LatestRelease> cached_latest(std::optional<std::optional<Release>> held);
// The worst of a check's answers: Held over Web over Api over Feed (Feed for none).
AnswerKind summarise(const std::vector<AnswerKind>& kinds);

// The built-in mirror as a check uses it: trimmed, an https:// base without '#', '?' or '',
// ending in '/'. None for an empty value, and for an unusable one (with a warning).
std::optional<std::string> usable_mirror(std::string_view builtin);

// "feed.json" in the folder as a feed; none when it is missing, unreadable, not UTF-8 or no feed.
std::optional<Feed> load_feed(const std::filesystem::path& folder);

// What the check hands to the per-app resolution; fixed for the whole sweep.
struct SweepInput {
  BackendOptions options;
  std::optional<std::string> mirror;  // present: mirror mode
  std::optional<Feed> feed;
  std::int64_t now = 0;
  std::shared_ptr<source::ReleaseSource> source;
  std::int64_t ask_interval = 300;
  bool feed_trusted = false;
  bool force = false;
  paths::Paths paths;
};

// Resolves, records and reports the four suite apps and the launcher, four at a time; gives the
// kinds of the fresh answers, one per entry that got one.
std::vector<AnswerKind> sweep(Shared& shared, const SweepInput& input);

}  // namespace zelvanor_launcher_native::backend

namespace zelvanor_launcher_native::self_update {

// The running launcher's install: `tovik_update::self_update::current` for `LAUNCHER_APP`, computed
// by the first reader and the same for every later one.
const std::optional<tovik_update::self_update::Install>& current(backend::Shared& shared);

}  // namespace zelvanor_launcher_native::self_update
