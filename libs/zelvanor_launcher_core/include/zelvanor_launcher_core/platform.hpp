#pragma once
// Package kinds and platforms: of the host and of the file an asset is built for.
#include <array>
#include <cstdint>
#include <string_view>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/result.hpp"

namespace zelvanor_launcher_core::platform {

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

// JSON form: the variant name as a JSON text.
json::Value to_json(PackageKind kind);
Result<PackageKind> package_kind_from_json(const json::Value& value);

enum class Os : std::uint8_t { Windows, MacOs, Linux, FreeBsd };
enum class Arch : std::uint8_t { X64, X86, Arm64, RiscV64 };

struct Platform {
  Os os = Os::Windows;
  Arch arch = Arch::X64;

  bool operator==(const Platform&) const = default;
};

}  // namespace zelvanor_launcher_core::platform
