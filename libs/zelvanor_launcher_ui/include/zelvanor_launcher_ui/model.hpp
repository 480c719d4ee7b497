#pragma once
// The rows of the app list: one per suite app in catalog order, changed only by the backend's
// events, and the short status texts with their colour class that badges and table cells show.
// Interface thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/status.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::model {

using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::protocol::AnswerSource;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::protocol::LatestRelease;
using zelvanor_launcher_core::protocol::PartialDownload;
using zelvanor_launcher_core::status::AppStatus;
using zelvanor_launcher_core::status::Installed;

// The colour class of a status text; each stands for one palette colour (good, warn,
// accent_text, text_muted, text_faint).
enum class Tone : std::uint8_t { Good, Warn, Accent, Muted, Faint };

// The palette colour a tone stands for.
tovik_window::Color32 tone_color(Tone tone, const theme::Palette& palette);

struct StatusText {
  std::string text;  // translated
  Tone tone = Tone::Muted;
  bool operator==(const StatusText&) const = default;
};

// One row. A copy is a deep copy (the catalog row is static); views draw from their own copy.
struct AppEntry {
  const TovikApp* app = nullptr;               // never null, never changes
  std::optional<LatestRelease> latest;         // absent until the first answer
  std::optional<AnswerSource> latest_source;   // which source gave `latest`; absent: not set
  std::optional<JobPhase> job;                 // absent when no job runs
  std::optional<Installed> installed;          // absent: nothing installed, or not reported yet
  bool detected = false;                       // the backend has reported the install state
  std::optional<PartialDownload> partial;      // a kept partial download
  bool download_kept = false;                  // a complete download waits to be installed

  explicit AppEntry(const TovikApp& row) : app(&row) {}

  // Checking while a backend that installs has not reported the install state, else the
  // release model's status.
  AppStatus status(bool can_install, std::optional<Platform> host) const;
  // Whether the found release has a file this platform can install; false without a platform.
  bool has_download(std::optional<Platform> host) const;
  // None without an install record; the installed version's text; else "Installed".
  std::optional<std::string> installed_label() const;
};

// The four rows, fresh, in catalog order.
std::vector<AppEntry> rows();

// What `apply` changed: the row (null for other events and unknown app ids) and, for a job's
// end, the phase the job was in before it was cleared (none when no job was known).
struct Applied {
  AppEntry* row = nullptr;
  std::optional<JobPhase> ended_job;
};

// Applies one backend event to the row of its app: a latest answer (a failure never replaces
// a found release), the install state, job progress and end, the partial and kept downloads.
Applied apply(std::span<AppEntry> rows, const zelvanor_launcher_core::protocol::Event& event);

// UpToDate, UpdateAvailable and Installed.
bool counts_as_installed(AppStatus status);

// Whether the backend can take this copy back to an older release: over a Windows Installer copy
// (putting the newer package back should the older one fail), a disk image in the applications
// folder, or an AppImage of its own on Linux. A portable folder and every other copy it refuses.
bool can_go_back(const Installed& installed, zelvanor_launcher_core::platform::Os os);

// The package kinds offered on a system, most preferred first; disk images only for an app
// with its macOS value.
std::vector<PackageKind> os_kinds(const TovikApp& app, zelvanor_launcher_core::platform::Os os);

StatusText status_text(AppStatus status, bool can_install);
// The row's job or a paused download first, then "Offline" for a row not available because its
// check failed, else `status_text`.
StatusText entry_status_text(const AppEntry& entry, AppStatus status, bool can_install);

}  // namespace zelvanor_launcher_ui::model
