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

AppStatus status(const std::optional<Installed>& installed, const KnownLatest& latest) {
  using Kind = KnownLatest::Kind;
  if (!installed) {
    switch (latest.kind) {
      case Kind::Unknown: return AppStatus::Checking;
      case Kind::Failed: return AppStatus::NotAvailableHere;
      case Kind::NoRelease: return AppStatus::ComingSoon;
      case Kind::Release: return latest.installable_here ? AppStatus::Available : AppStatus::NotAvailableHere;
    }
    return AppStatus::Checking;
  }
  if (latest.kind != Kind::Release || latest.version == nullptr || !installed->version) return AppStatus::Installed;
  if (version::is_newer(*latest.version, *installed->version)) {
    return installed->updated_elsewhere ? AppStatus::Installed : AppStatus::UpdateAvailable;
  }
  return AppStatus::UpToDate;
}

}  // namespace zelvanor_launcher_core::status
