#pragma once
// The window and the backend meet only here: the window sends `Command`s and polls queued
// `Event`s through `Backend`. Every message is an owned value moved whole between threads.
//
// Sections: VersionTrack · InstallLocations and BackendOptions · JobPhase · LatestRelease ·
// Capabilities and PartialDownload · Command · Event · Backend.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_core/notice.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/status.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_core/version_track.hpp"

namespace zelvanor_launcher_core::protocol {

using base::Result;

using zelvanor_launcher_core::TaggedUnion;

// The id that stands for the launcher itself in messages.
inline constexpr std::string_view LAUNCHER_ID = build_info::PROGRAM_ID;

// The message types below are tagged unions (tagged_union.hpp): the alternatives are structs of
// a namespace of their own, named inside the type (`Command::Check` is `command::Check`).

struct InstallLocations {
  std::optional<std::string> root;                          // default install folder
  std::map<std::string, std::string, std::less<>> per_app;  // app id -> folder, byte order

  // The app's own folder, else `root`, else none. Borrows from the record.
  std::optional<std::string_view> folder(std::string_view app_id) const;

  bool operator==(const InstallLocations&) const = default;
};

// What the window tells the backend about the settings. Equality compares the fields in order.
struct BackendOptions {
  bool prereleases = false;
  InstallLocations install_locations;
  std::vector<platform::PackageKind> preferred_kinds;  // in the user's order of preference
  std::map<std::string, VersionTrack, std::less<>> versions;
  VersionTrack launcher_version;

  bool operator==(const BackendOptions&) const = default;
};

// Which source gave an `Event::Latest` answer.
enum class AnswerSource : std::uint8_t { Feed = 0, GitHub = 1 };

// How a check's release answers were obtained; `Event::CheckFinished` carries the worst of them.
enum class AnswerKind : std::uint8_t {
  Feed = 0,  // the maker's feed or its mirror
  Api = 1,   // GitHub's REST API (a not-modified answer from the cache included)
  Web = 2,   // GitHub's web pages, because the API did not answer
  Held = 3,  // no fresh GitHub answer: held back after a rate limit, or nothing from the pages
};

// The alternatives of `JobPhase`, defined outside it so that each is complete where the variant
// needs it.
namespace job_phase {

struct Downloading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Downloading&) const = default;
};
// A new download attempt after a failed one.
struct Reconnecting {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Reconnecting&) const = default;
};
struct Verifying {
  bool operator==(const Verifying&) const = default;
};
// Waiting for the process-wide installer turn held by another job.
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Installing {
  bool operator==(const Installing&) const = default;
};
struct Removing {
  bool operator==(const Removing&) const = default;
};

}  // namespace job_phase

struct JobPhase : TaggedUnion<job_phase::Downloading, job_phase::Reconnecting, job_phase::Verifying, job_phase::Waiting,
                              job_phase::Installing, job_phase::Removing> {
  using TaggedUnion::TaggedUnion;
  using Downloading = job_phase::Downloading;
  using Reconnecting = job_phase::Reconnecting;
  using Verifying = job_phase::Verifying;
  using Waiting = job_phase::Waiting;
  using Installing = job_phase::Installing;
  using Removing = job_phase::Removing;
};

// The alternatives of `LatestRelease`, defined outside it so that each is complete where the variant
// needs it.
namespace latest_release {

struct Found {
  release::Release release;
  bool operator==(const Found&) const = default;
};
struct NoRelease {
  bool operator==(const NoRelease&) const = default;
};
struct Failed {
  std::string text;  // user-facing
  bool operator==(const Failed&) const = default;
};

}  // namespace latest_release

struct LatestRelease : TaggedUnion<latest_release::Found, latest_release::NoRelease, latest_release::Failed> {
  using TaggedUnion::TaggedUnion;
  using Found = latest_release::Found;
  using NoRelease = latest_release::NoRelease;
  using Failed = latest_release::Failed;
};

// Takes in a new answer for an app: a failure keeps a release already found, any other
// answer replaces what was known.
void take_latest(std::optional<LatestRelease>& known, LatestRelease incoming);

// What `status::status` needs to know of the latest release. `installable_here` (an asset for the
// host in an allowed kind) is the caller's asset choice. Borrows the version from `latest`.
status::KnownLatest known_latest(const std::optional<LatestRelease>& latest, bool installable_here);

struct Capabilities {
  std::string reveal_label;      // menu entry that shows an installed app in the file manager
  bool can_install = true;
  bool can_update_self = false;  // known only once the running launcher's install is worked out

  // "Show in Explorer", "Show in Finder", else "Show in Files".
  static std::string_view reveal_label_for(platform::Os os);

  bool operator==(const Capabilities&) const = default;
};

struct PartialDownload {
  std::uint64_t on_disk = 0;   // bytes
  std::uint64_t expected = 0;  // bytes
  bool operator==(const PartialDownload&) const = default;
};

// The alternatives of `Command`, defined outside it so that each is complete where the variant
// needs it.
namespace command {

struct Check {
  bool force = false;  // the user asked for it
  bool operator==(const Check&) const = default;
};
struct Detect {
  bool operator==(const Detect&) const = default;
};
struct FetchVersions {
  std::string app;
  bool operator==(const FetchVersions&) const = default;
};
struct Install {
  std::string app;
  bool operator==(const Install&) const = default;
};
// Install with the user's consent to overwrite `path`, named by an `Event::ConfirmReplace`.
struct InstallReplacing {
  std::string app;
  std::string path;
  bool operator==(const InstallReplacing&) const = default;
};
struct Uninstall {
  std::string app;
  bool operator==(const Uninstall&) const = default;
};
struct Launch {
  std::string app;
  bool operator==(const Launch&) const = default;
};
struct Reveal {
  std::string app;
  bool operator==(const Reveal&) const = default;
};
struct Pause {
  std::string app;
  bool operator==(const Pause&) const = default;
};
struct Cancel {
  std::string app;
  bool operator==(const Cancel&) const = default;
};
struct UpdateLauncher {
  bool operator==(const UpdateLauncher&) const = default;
};
// Accepted and ignored.
struct Reserved {
  std::string text;
  bool operator==(const Reserved&) const = default;
};
struct Configure {
  BackendOptions options;
  bool operator==(const Configure&) const = default;
};

}  // namespace command

struct Command : TaggedUnion<command::Check, command::Detect, command::FetchVersions, command::Install,
                             command::InstallReplacing, command::Uninstall, command::Launch, command::Reveal,
                             command::Pause, command::Cancel, command::UpdateLauncher, command::Reserved,
                             command::Configure> {
  using TaggedUnion::TaggedUnion;
  using Check = command::Check;
  using Detect = command::Detect;
  using FetchVersions = command::FetchVersions;
  using Install = command::Install;
  using InstallReplacing = command::InstallReplacing;
  using Uninstall = command::Uninstall;
  using Launch = command::Launch;
  using Reveal = command::Reveal;
  using Pause = command::Pause;
  using Cancel = command::Cancel;
  using UpdateLauncher = command::UpdateLauncher;
  using Reserved = command::Reserved;
  using Configure = command::Configure;
};

// The alternatives of `Event`, defined outside it so that each is complete where the variant
// needs it.
namespace event {

struct Latest {
  std::string app;
  LatestRelease latest;
  AnswerSource source = AnswerSource::Feed;
  bool operator==(const Latest&) const = default;
};
struct Versions {
  std::string app;
  Result<std::vector<release::Release>> releases;  // or a failure text
  bool operator==(const Versions&) const = default;
};
// A launcher release newer than the running launcher.
struct LauncherRelease {
  release::Release release;
  bool operator==(const LauncherRelease&) const = default;
};
struct QuitForUpdate {
  bool operator==(const QuitForUpdate&) const = default;
};
// Replaces the previous notices.
struct Notices {
  std::vector<feed::Notice> announcements;
  std::vector<feed::Notice> alerts;
  bool operator==(const Notices&) const = default;
};
struct Installed {
  std::string app;
  std::optional<status::Installed> installed;  // none when nothing is installed
  bool operator==(const Installed&) const = default;
};
struct Progress {
  std::string app;
  JobPhase phase;
  bool operator==(const Progress&) const = default;
};
struct Partial {
  std::string app;
  std::optional<PartialDownload> partial;
  bool operator==(const Partial&) const = default;
};
struct DownloadKept {
  std::string app;
  bool kept = false;
  bool operator==(const DownloadKept&) const = default;
};
struct ConfirmReplace {
  std::string app;
  std::string path;
  bool operator==(const ConfirmReplace&) const = default;
};
// A success text, or a failure. The failure's kind says how the job stopped (Paused, Cancelled,
// InstallCancelled; Other for any other failure) and is what the window decides on; the text is
// for display.
struct Finished {
  std::string app;
  Result<std::string> outcome;
  bool operator==(const Finished&) const = default;
};
struct Screenshot {
  std::string app;
  std::string name;
  Result<std::vector<std::uint8_t>> picture;
  bool operator==(const Screenshot&) const = default;
};
struct CheckStarted {
  bool operator==(const CheckStarted&) const = default;
};
struct CheckFinished {
  std::int64_t checked_at = 0;                   // Unix seconds
  std::optional<std::int64_t> github_held_until;  // GitHub requests held back until then
  AnswerKind answers = AnswerKind::Feed;          // the worst way an answer of the check was had
  bool operator==(const CheckFinished&) const = default;
};
// The version choices handed over with `Command::Configure` could not be written where the suite's
// apps read them; the text says why, for display. The launcher itself still follows them.
struct ChoicesNotSaved {
  std::string text;
  bool operator==(const ChoicesNotSaved&) const = default;
};

}  // namespace event

struct Event : TaggedUnion<event::Latest, event::Versions, event::LauncherRelease, event::QuitForUpdate, event::Notices,
                           event::Installed, event::Progress, event::Partial, event::DownloadKept,
                           event::ConfirmReplace, event::Finished, event::Screenshot, event::CheckStarted,
                           event::CheckFinished, event::ChoicesNotSaved> {
  using TaggedUnion::TaggedUnion;
  using Latest = event::Latest;
  using Versions = event::Versions;
  using LauncherRelease = event::LauncherRelease;
  using QuitForUpdate = event::QuitForUpdate;
  using Notices = event::Notices;
  using Installed = event::Installed;
  using Progress = event::Progress;
  using Partial = event::Partial;
  using DownloadKept = event::DownloadKept;
  using ConfirmReplace = event::ConfirmReplace;
  using Finished = event::Finished;
  using Screenshot = event::Screenshot;
  using CheckStarted = event::CheckStarted;
  using CheckFinished = event::CheckFinished;
  using ChoicesNotSaved = event::ChoicesNotSaved;
};

// Called by the backend after queuing each event so that a sleeping window polls; callable from
// any thread.
using WakeCallback = std::function<void()>;

// One implementation per process, held by the window. Called from the window's thread only;
// `send` returns at once, the work runs on worker threads and answers come back as events.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual void send(Command command) = 0;
  // Every event queued since the last call, oldest first.
  virtual std::vector<Event> poll() = 0;
  virtual Capabilities capabilities() = 0;
  virtual platform::Platform platform() = 0;
  // Unix seconds from the system clock, 0 before 1970.
  virtual std::int64_t now() = 0;
};

}  // namespace zelvanor_launcher_core::protocol
