/*
 * Decides which package a first install of an app would use and, where the release is known, for
 * which architecture. fresh_package gets an ordered list from candidate_kinds, which merges the
 * preferred kinds with those os_kinds offers, and passes it to the core's pick_asset together with
 * the release.
 */
#include "zelvanor_launcher_ui/install_target.hpp"

#include <algorithm>

namespace zelvanor_launcher_ui::install_target {
namespace {

namespace platform = zelvanor_launcher_core::platform;
using zelvanor_launcher_core::protocol::LatestRelease;

std::vector<PackageKind> os_kinds(platform::Os os, const zelvanor_launcher_core::catalog::TovikApp& app) {
  switch (os) {
    case platform::Os::Windows:
      return {PackageKind::Msi, PackageKind::PortableZip};
    case platform::Os::MacOs:
      if (app.mac_package) return {PackageKind::Dmg};
      return {};
    default:
      return {};
  }
}

}  // namespace

// Preferred kinds come first in their own order, without duplicates or kinds the system does not
// offer; the remaining offered kinds follow. On Windows, preferring {PortableZip, Dmg,
// PortableZip} gives {PortableZip, Msi}.
std::vector<PackageKind> candidate_kinds(const Platform& host, const std::vector<PackageKind>& preferred,
                                         const zelvanor_launcher_core::catalog::TovikApp& app) {
  const std::vector<PackageKind> offered = os_kinds(host.os, app);
  std::vector<PackageKind> out;
  for (const PackageKind k : preferred) {
    if (std::ranges::find(offered, k) != offered.end() && std::ranges::find(out, k) == out.end()) out.push_back(k);
  }
  for (const PackageKind k : offered) {
    if (std::ranges::find(out, k) == out.end()) out.push_back(k);
  }
  return out;
}

std::optional<FreshPackage> fresh_package(const std::optional<Platform>& host,
                                          const std::vector<PackageKind>& preferred, const model::AppEntry& entry) {
  if (!host) return std::nullopt;
  const std::vector<PackageKind> kinds = candidate_kinds(*host, preferred, *entry.app);
  if (kinds.empty()) return std::nullopt;
  const auto* found = entry.latest ? entry.latest->get_if<LatestRelease::Found>() : nullptr;
  // Without a found release there are no assets to choose from, so the first candidate stands in
  // and the architecture stays open.
  if (found == nullptr) return FreshPackage{kinds.front(), std::nullopt};
  const std::vector<std::string_view> stems = entry.app->stems();
  const auto choice = platform::pick_asset(found->release, stems, *host, kinds);
  if (!choice) return std::nullopt;
  // The kind is already settled here: an asset name that can't be parsed loses the architecture,
  // not the package.
  std::optional<Arch> arch;
  if (const auto name = platform::parse_asset_name(choice->asset->name, stems)) arch = name->arch();
  return FreshPackage{choice->kind, arch};
}

}  // namespace zelvanor_launcher_ui::install_target
