#pragma once
// What is installed for an app, and its status against its latest release.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_core::status {

// Where an install was found.
enum class InstallOrigin : std::uint8_t {
  Launcher,
  ApplicationsFolder,
  WindowsInstaller,
  Deb,
  Rpm,
  ArchPackage,
  Flatpak,
  AppImage,
  SystemBinary,
};

// The name used in messages such as "{} can't be removed from here".
std::string_view origin_name(InstallOrigin origin);

// The package kind an origin stands for; none for `Launcher`, whose kind is in the
// installation record.
std::optional<platform::PackageKind> origin_kind(InstallOrigin origin);

struct Installed {
  std::string location;                 // install folder or program path
  std::optional<std::string> package_id;  // MSI product code or Flatpak application id
  std::optional<std::string> scope;       // Flatpak installation
  std::optional<version::Version> version;
  bool updated_elsewhere = false;  // another package manager updates it: no update offered
  InstallOrigin origin = InstallOrigin::Launcher;

  bool operator==(const Installed&) const = default;
};

enum class AppStatus : std::uint8_t {
  Checking,
  Available,
  UpToDate,
  UpdateAvailable,
  Installed,
  NotAvailableHere,
  ComingSoon,
};

namespace known_latest {

struct Unknown {};
struct Failed {};
struct NoRelease {};
struct Release {
  bool installable_here = false;              // an asset for the host in an allowed kind
  const version::Version* version = nullptr;  // borrowed from the release; null when it has none
};

}  // namespace known_latest

// What the window knows of an app's latest release when it asks for the status.
struct KnownLatest : TaggedUnion<known_latest::Unknown, known_latest::Failed, known_latest::NoRelease,
                                 known_latest::Release> {
  using TaggedUnion::TaggedUnion;
  using Unknown = known_latest::Unknown;
  using Failed = known_latest::Failed;
  using NoRelease = known_latest::NoRelease;
  using Release = known_latest::Release;

  static KnownLatest unknown() { return Unknown{}; }
  static KnownLatest failed() { return Failed{}; }
  static KnownLatest no_release() { return NoRelease{}; }
  static KnownLatest release(bool installable_here, const version::Version* version) {
    return Release{installable_here, version};
  }
};

AppStatus status(const std::optional<Installed>& installed, const KnownLatest& latest);

}  // namespace zelvanor_launcher_core::status
