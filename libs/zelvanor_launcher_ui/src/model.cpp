/*
 * Keeps the state behind the list of apps and words it for display. rows makes one entry per app,
 * apply then folds launcher events into those entries, and AppEntry::status derives the status on
 * demand instead of storing it. entry_status_text and status_text turn that status, with a running
 * job or a partial download, into translated text and a Tone, which tone_color maps to the
 * palette.
 */
#include "zelvanor_launcher_ui/model.hpp"

#include <utility>

#include "zelvanor_launcher_ui/i18n.hpp"

namespace zelvanor_launcher_ui::model {
namespace {

namespace protocol = zelvanor_launcher_core::protocol;
namespace platform = zelvanor_launcher_core::platform;
using i18n::t;

// The pointer goes into the caller's rows, so it lasts only as long as they are not moved or
// reallocated.
AppEntry* row_of(std::span<AppEntry> rows, std::string_view app) {
  for (AppEntry& row : rows) {
    if (row.app->id == app) return &row;
  }
  return nullptr;
}

// When the event is an `E`: updates the row of its app and points `row` at it (null for an
// unknown app); false for other events.
template <class E, class Update>
bool on(const protocol::Event& event, std::span<AppEntry> rows, AppEntry*& row, Update update) {
  const E* e = event.get_if<E>();
  if (e == nullptr) return false;
  row = row_of(rows, e->app);
  if (row != nullptr) update(*row, *e);
  // True means that the event type matched, even when no row has the app; this ends the chain in
  // apply.
  return true;
}

}  // namespace

// Where installing is possible, the status stays Checking until an Installed event has set
// detected; before that, an empty installed does not yet mean that the app is absent.
AppStatus AppEntry::status(bool can_install, std::optional<Platform> host) const {
  if (can_install && !detected) return AppStatus::Checking;
  return zelvanor_launcher_core::status::status(installed, protocol::known_latest(latest, has_download(host)));
}

// False covers an unknown host, a missing or failed answer and a release without a fitting asset
// alike; status passes the result to known_latest.
bool AppEntry::has_download(std::optional<Platform> host) const {
  if (!host || !latest) return false;
  const auto* found = latest->get_if<LatestRelease::Found>();
  if (found == nullptr) return false;
  return platform::pick_asset(found->release, app->stems(), *host, os_kinds(*app, host->os)).has_value();
}

std::optional<std::string> AppEntry::installed_label() const {
  if (!installed) return std::nullopt;
  if (installed->version) return installed->version->text();
  return std::string(t("Installed"));
}

std::vector<AppEntry> rows() {
  std::vector<AppEntry> out;
  for (const TovikApp& app : TovikApp::all()) out.emplace_back(app);
  return out;
}

// Tries the event types one after another; the || chain stops at the first match, so one event
// runs at most one update. An event of another type changes no row.
Applied apply(std::span<AppEntry> rows, const protocol::Event& event) {
  using Event = protocol::Event;
  Applied out;
  // A reference into the result: on() writes the matched row straight into out.row.
  AppEntry*& row = out.row;
  on<Event::Latest>(event, rows, row, [](AppEntry& r, const Event::Latest& e) {
    const std::size_t kind = e.latest.index();
    // take_latest decides whether the new answer replaces the stored one. If an answer of another
    // kind was kept, the index differs from the event's and latest_source goes on describing the
    // kept answer.
    protocol::take_latest(r.latest, e.latest);
    if (r.latest->index() == kind) r.latest_source = e.source;  // the answer was taken
  }) ||
      on<Event::Installed>(event, rows, row, [](AppEntry& r, const Event::Installed& e) {
        // An event with an empty installed also sets detected: the check is done and found
        // nothing.
        r.installed = e.installed;
        r.detected = true;
      }) ||
      on<Event::Progress>(event, rows, row, [](AppEntry& r, const Event::Progress& e) { r.job = e.phase; }) ||
      on<Event::Finished>(event, rows, row,
                          [&](AppEntry& r, const Event::Finished&) { out.ended_job = std::exchange(r.job, std::nullopt); }) ||
      on<Event::Partial>(event, rows, row, [](AppEntry& r, const Event::Partial& e) { r.partial = e.partial; }) ||
      on<Event::DownloadKept>(event, rows, row,
                              [](AppEntry& r, const Event::DownloadKept& e) { r.download_kept = e.kept; });
  return out;
}

bool counts_as_installed(AppStatus status) {
  return status == AppStatus::UpToDate || status == AppStatus::UpdateAvailable || status == AppStatus::Installed;
}

bool can_go_back(const Installed& installed, platform::Os os) {
  using zelvanor_launcher_core::status::InstallOrigin;
  switch (installed.origin) {
    case InstallOrigin::WindowsInstaller: return os == platform::Os::Windows;
    case InstallOrigin::ApplicationsFolder: return os == platform::Os::MacOs;
    // The launcher's own copies on Linux are AppImages; on Windows they are portable folders.
    case InstallOrigin::Launcher: return os == platform::Os::Linux;
    default: return false;
  }
}

// These kinds answer whether a release has a download for the system. install_target keeps its own
// list for fresh installs, which is empty for Linux and FreeBSD, so a change here does not reach
// it.
std::vector<PackageKind> os_kinds(const TovikApp& app, platform::Os os) {
  switch (os) {
    case platform::Os::Windows: return {PackageKind::Msi, PackageKind::PortableZip};
    case platform::Os::MacOs:
      if (app.mac_package) return {PackageKind::Dmg};
      return {};
    case platform::Os::Linux:
      return {PackageKind::AppImage, PackageKind::Deb,     PackageKind::Rpm,
              PackageKind::ArchPkg,  PackageKind::Flatpak, PackageKind::TarGz};
    case platform::Os::FreeBsd: return {PackageKind::TarGz};
  }
  return {};
}

tovik_window::Color32 tone_color(Tone tone, const theme::Palette& palette) {
  switch (tone) {
    case Tone::Good: return palette.good;
    case Tone::Warn: return palette.warn;
    case Tone::Accent: return palette.accent_text;
    case Tone::Muted: return palette.text_muted;
    case Tone::Faint: return palette.text_faint;
  }
  return palette.text_muted;
}

// t looks up the current language at each call, so the text has to be built again after a language
// change.
StatusText status_text(AppStatus status, bool can_install) {
  switch (status) {
    case AppStatus::Checking: return {std::string(t("Checking…")), Tone::Faint};
    case AppStatus::Available:
      return {std::string(can_install ? t("Available to install") : t("Available")), Tone::Accent};
    case AppStatus::UpToDate: return {std::string(t("Installed · up to date")), Tone::Good};
    case AppStatus::UpdateAvailable: return {std::string(t("Update available")), Tone::Warn};
    case AppStatus::Installed: return {std::string(t("Installed")), Tone::Muted};
    case AppStatus::NotAvailableHere: return {std::string(t("Not available here")), Tone::Faint};
    case AppStatus::ComingSoon: return {std::string(t("Coming soon")), Tone::Faint};
  }
  return {std::string(t("Checking…")), Tone::Faint};
}

// The order decides: a running job hides a paused download, and that hides the plain status. For a
// downloading job, UpdateAvailable reads "Updating…" and Available reads "Downloading…", because
// only the first counts as installed.
StatusText entry_status_text(const AppEntry& entry, AppStatus status, bool can_install) {
  const bool installed = counts_as_installed(status);
  if (entry.job) {
    if (entry.job->is<JobPhase::Reconnecting>()) return {std::string(t("Reconnecting…")), Tone::Warn};
    if (entry.job->is<JobPhase::Downloading>()) {
      return {std::string(installed ? t("Updating…") : t("Downloading…")), Tone::Accent};
    }
    // Other job phases have no wording of their own here, and a partial download is not mentioned
    // during them.
    return status_text(status, can_install);
  }
  if (entry.partial) return {std::string(installed ? t("Update paused") : t("Download paused")), Tone::Warn};
  // Not available because the check failed, not because nothing fits this system.
  if (status == AppStatus::NotAvailableHere && entry.latest && entry.latest->is<protocol::LatestRelease::Failed>())
    return {std::string(t("Offline")), Tone::Warn};
  return status_text(status, can_install);
}

}  // namespace zelvanor_launcher_ui::model
