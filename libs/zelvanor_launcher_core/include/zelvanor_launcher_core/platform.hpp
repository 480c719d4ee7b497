#pragma once
// Package kinds and platforms: of the host and of the file an asset is built for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_core::platform {

using base::Result;

// Stored everywhere by its variant name (see `name`).
enum class PackageKind : std::uint8_t { Msi, PortableZip, Dmg, AppImage, Deb, Rpm, ArchPkg, Flatpak, TarGz };

// In declaration order.
inline constexpr std::array<PackageKind, 9> ALL_PACKAGE_KINDS = {
    PackageKind::Msi, PackageKind::PortableZip, PackageKind::Dmg,     PackageKind::AppImage, PackageKind::Deb,
    PackageKind::Rpm, PackageKind::ArchPkg,     PackageKind::Flatpak, PackageKind::TarGz};

// The variant name: "Msi", "PortableZip", ...
std::string_view name(PackageKind kind);

// Reads a variant name, case-sensitively; the error lists the nine names.
Result<PackageKind> parse_package_kind(std::string_view text);

enum class Os : std::uint8_t { Windows, MacOs, Linux, FreeBsd };
enum class Arch : std::uint8_t { X64, X86, Arm64, RiscV64 };

struct Platform {
  Os os = Os::Windows;
  Arch arch = Arch::X64;

  // "macOS" whatever the architecture, else the system and the architecture: "Windows x64".
  std::string label() const;

  bool operator==(const Platform&) const = default;
};

// "Installer (.msi)", "Portable (.zip)", ...: the kind as messages name it.
std::string_view kind_label(PackageKind kind);

// A release file name {stem}-{version}-{os}-{arch}{suffix} taken apart.
struct AssetName {
  std::string stem;      // the matching entry of the stems given
  std::string version;   // as written, not normalised
  std::string platform;  // {os}-{arch} as written: windows-x64, macos-universal
  PackageKind kind = PackageKind::Msi;

  // From the part after the platform's last '-'; none for universal and unknown ones.
  std::optional<Arch> arch() const;

  bool operator==(const AssetName&) const = default;
};

// Stems are tried in order; a name without a known suffix, stem or readable version gives none.
std::optional<AssetName> parse_asset_name(std::string_view name, const std::vector<std::string_view>& stems);

// The platform texts a host accepts, best first; empty for hosts that take none.
const std::vector<std::string_view>& accepted_platforms(Platform host);

// Index into `names` of the file to install and its kind: preferred kinds outrank platforms,
// platforms outrank release order. Shared by every release record that has file names.
std::optional<std::pair<std::size_t, PackageKind>> pick_asset_index(const std::vector<std::string_view>& names,
                                                                    const std::vector<std::string_view>& stems, Platform host,
                                                                    const std::vector<PackageKind>& preferred);

// One of a release's assets (never null; borrowed from the release) and its kind.
struct AssetChoice {
  const release::Asset* asset = nullptr;
  PackageKind kind = PackageKind::Msi;
};

// The release's asset to install on `host`, with its kind.
std::optional<AssetChoice> pick_asset(const release::Release& release,
                                      const std::vector<std::string_view>& stems, Platform host,
                                      const std::vector<PackageKind>& preferred);

}  // namespace zelvanor_launcher_core::platform
