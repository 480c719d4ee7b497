// What an install of an app would download now, and what of it already lies on disk.
#include <system_error>

#include "zelvanor_launcher_core/links.hpp"
#include "backend/shared.hpp"
#include "zelvanor_launcher_native/install_step.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
using zelvanor_launcher_core::platform::Os;

// Settles which package kinds are allowed, then looks for an asset of the release that fits them
// and the platform. Empty when none does.
std::optional<PlannedAsset> planned_asset(const TovikApp& app, const Release& release, Platform platform,
                                          const BackendOptions& options, const std::optional<Installed>& installed,
                                          const std::optional<Record>& record) {
  std::vector<PackageKind> kinds;
  // A first install on Linux, outside a sandbox and with a folder set for the app, considers
  // AppImage alone. A detected install or a record rules this branch out.
  if (platform.os == Os::Linux && !installed && !record && !process::in_sandbox() &&
      options.install_locations.folder(app.id)) {
    kinds = {PackageKind::AppImage};
  } else if (!installed && record && record->kind == PackageKind::PortableZip) {
    // An app that is recorded as a portable zip but not detected stays with that kind, whatever
    // kinds the options prefer.
    kinds = {PackageKind::PortableZip};
  } else {
    kinds = install::choose_kinds(app, installed, record, options.preferred_kinds);
  }
  const auto choice = zelvanor_launcher_core::platform::pick_asset(release, app.stems(), platform, kinds);
  if (!choice) return std::nullopt;
  return PlannedAsset{*choice->asset, choice->kind};
}

std::optional<PlannedDownload> planned_download(const TovikApp& app, Shared& shared, const fs::path& cache,
                                                Platform platform, const BackendOptions& options) {
  // Copies the release out, so the lock isn't held during the later lookups. An app with no
  // release recorded yet has no planned download.
  const auto release = shared.releases.with([&](const auto& map) -> std::optional<Release> {
    const auto it = map.find(app.id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (!release) return std::nullopt;
  const auto installed = shared.installed_app(app.id);
  const auto record = shared.manifest.with([&](const Manifest& m) -> std::optional<Record> {
    const auto it = m.apps.find(std::string(app.id));
    if (it == m.apps.end()) return std::nullopt;
    return it->second;
  });
  const auto planned = planned_asset(app, *release, platform, options, installed, record);
  // The name comes from the release and becomes part of a path below, so one that fails the check
  // yields no download at all.
  if (!planned || !zelvanor_launcher_core::links::valid_file_name(planned->asset.name)) return std::nullopt;
  return PlannedDownload{cache / "downloads" / base::files::from_utf8(planned->asset.name), planned->asset.size};
}

// Sends both events even when nothing is planned or found, with an empty partial and `kept` false,
// so the receiver also learns that nothing is there.
void report_partial(const TovikApp& app, Shared& shared, const fs::path& cache, Platform platform,
                    const BackendOptions& options) {
  std::optional<zelvanor_launcher_core::protocol::PartialDownload> partial;
  bool kept = false;
  if (const auto planned = planned_download(app, shared, cache, platform, options)) {
    if (const auto bytes = http::partial_bytes(planned->path, planned->size)) {
      partial = zelvanor_launcher_core::protocol::PartialDownload{*bytes, planned->size};
    }
    std::error_code ec;
    const auto status = fs::status(planned->path, ec);
    // A missing file, a folder or a failed query all leave `kept` false without an error.
    if (!ec && fs::is_regular_file(status)) {
      const auto length = fs::file_size(planned->path, ec);
      // Only the full length counts as kept: with 1000 bytes planned, a file of 999 or 1001
      // doesn't.
      kept = !ec && length == planned->size;
    }
  }
  shared.emit(Event::Partial{std::string(app.id), partial});
  shared.emit(Event::DownloadKept{std::string(app.id), kept});
}

}  // namespace zelvanor_launcher_native::backend
