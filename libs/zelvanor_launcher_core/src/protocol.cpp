/*
 * Holds small decisions on protocol values: an app's install folder, the latest release to
 * remember, its summary for the status, and a label for each system.
 */
#include "zelvanor_launcher_core/protocol.hpp"

namespace zelvanor_launcher_core::protocol {

// An app's own folder goes before the common root. The view refers into this object.
std::optional<std::string_view> InstallLocations::folder(std::string_view app_id) const {
  if (auto it = per_app.find(app_id); it != per_app.end()) return std::string_view(it->second);
  if (root) return std::string_view(*root);
  return std::nullopt;
}

void take_latest(std::optional<LatestRelease>& known, LatestRelease incoming) {
  // A failed check does not displace a release found earlier; NoRelease does.
  if (incoming.is<LatestRelease::Failed>() && known && known->is<LatestRelease::Found>()) return;
  known = std::move(incoming);
}

status::KnownLatest known_latest(const std::optional<LatestRelease>& latest, bool installable_here) {
  if (!latest) return status::KnownLatest::unknown();
  if (latest->is<LatestRelease::Failed>()) return status::KnownLatest::failed();
  if (latest->is<LatestRelease::NoRelease>()) return status::KnownLatest::no_release();
  const auto& found = *latest->get_if<LatestRelease::Found>();
  // The version goes as a pointer into `latest`, null if the release has none.
  return status::KnownLatest::release(installable_here, found.release.version ? &*found.release.version : nullptr);
}

std::string_view Capabilities::reveal_label_for(platform::Os os) {
  switch (os) {
    case platform::Os::Windows: return "Show in Explorer";
    case platform::Os::MacOs: return "Show in Finder";
    default: return "Show in Files";
  }
}

}  // namespace zelvanor_launcher_core::protocol
