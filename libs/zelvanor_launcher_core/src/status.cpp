/*
 * Turns install origins and release lookups into what the launcher can show: a label, a package
 * kind and one AppStatus per app. The two origin mappings are plain switches, and the return after
 * each covers a value outside the listed cases. The status decision takes the installed copy and
 * the lookup result, keeps no state, and hands the version question to version::is_newer.
 */
#include "zelvanor_launcher_core/status.hpp"

namespace zelvanor_launcher_core::status {

std::string_view origin_name(InstallOrigin origin) {
  switch (origin) {
    case InstallOrigin::Launcher: return "Zelvanor Launcher";
    case InstallOrigin::ApplicationsFolder: return "Applications folder";
    case InstallOrigin::WindowsInstaller: return "Windows Installer";
    case InstallOrigin::Deb: return "Debian package";
    case InstallOrigin::Rpm: return "RPM package";
    case InstallOrigin::ArchPackage: return "Arch package";
    case InstallOrigin::Flatpak: return "Flatpak";
    case InstallOrigin::AppImage: return "AppImage";
    case InstallOrigin::SystemBinary: return "System binary";
  }
  return "Zelvanor Launcher";
}

std::optional<platform::PackageKind> origin_kind(InstallOrigin origin) {
  using platform::PackageKind;
  switch (origin) {
    case InstallOrigin::Launcher: return std::nullopt;
    case InstallOrigin::ApplicationsFolder: return PackageKind::Dmg;
    case InstallOrigin::WindowsInstaller: return PackageKind::Msi;
    case InstallOrigin::Deb: return PackageKind::Deb;
    case InstallOrigin::Rpm: return PackageKind::Rpm;
    case InstallOrigin::ArchPackage: return PackageKind::ArchPkg;
    case InstallOrigin::Flatpak: return PackageKind::Flatpak;
    case InstallOrigin::AppImage: return PackageKind::AppImage;
    case InstallOrigin::SystemBinary: return PackageKind::TarGz;
  }
  return std::nullopt;
}

// With nothing installed the lookup state alone decides, and Checking is what remains when there
// is no release, no failure and no NoRelease answer yet.
AppStatus status(const std::optional<Installed>& installed, const KnownLatest& latest) {
  const auto* release = latest.get_if<KnownLatest::Release>();
  if (!installed) {
    if (release) return release->installable_here ? AppStatus::Available : AppStatus::NotAvailableHere;
    if (latest.is<KnownLatest::Failed>()) return AppStatus::NotAvailableHere;
    if (latest.is<KnownLatest::NoRelease>()) return AppStatus::ComingSoon;
    return AppStatus::Checking;
  }
  // A missing version on either side leaves nothing to compare, so a failed lookup still shows an
  // installed app as Installed.
  if (release == nullptr || release->version == nullptr || !installed->version) return AppStatus::Installed;
  if (version::is_newer(*release->version, *installed->version)) {
    return installed->updated_elsewhere ? AppStatus::Installed : AppStatus::UpdateAvailable;
  }
  // Reached for equal versions and for an installed copy that is ahead, such as 1.3.0 against a
  // release of 1.2.0.
  return AppStatus::UpToDate;
}

}  // namespace zelvanor_launcher_core::status
