#pragma once
// The fresh-package rule: which package kind (and architecture) a first install of an app would
// use on this machine, so that the host can name the folder the system would pick for it.
#include <optional>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_ui/model.hpp"

namespace zelvanor_launcher_ui::install_target {

using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::platform::Platform;

using FreshPackage = std::pair<PackageKind, std::optional<Arch>>;

// The kinds a fresh install may use on `platform`'s system: the preferred ones it offers in
// their order, then the rest of Windows' Msi, PortableZip or macOS' Dmg (only for an app with a
// disk-image package); none on Linux and FreeBSD.
std::vector<PackageKind> candidate_kinds(const Platform& platform, const std::vector<PackageKind>& preferred,
                                         const zelvanor_launcher_core::catalog::TovikApp& app);

// Without a found release, the first candidate with no architecture; with one, the kind of the
// asset `pick_asset` takes and the architecture its file name names; none without a platform,
// candidates or a fitting asset.
std::optional<FreshPackage> fresh_package(const std::optional<Platform>& platform,
                                          const std::vector<PackageKind>& preferred, const model::AppEntry& entry);

}  // namespace zelvanor_launcher_ui::install_target
