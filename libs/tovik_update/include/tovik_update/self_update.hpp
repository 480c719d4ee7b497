#pragma once
// Which program is being updated and how the running copy was installed: by Windows Installer,
// as a portable folder or as a plain executable file.
//
// Linux forms, decided once:
// - The executable is named by the descriptor's id with the system's program suffix: ".exe" on
//   Windows, none on Linux ("zelvanor-launcher"). `executable_name` gives it.
// - A development build is a program inside a CMake build tree: an ancestor folder of the
//   executable holds "CMakeCache.txt", the file CMake writes at the top of its output folder.
//   Cargo's layout (".fingerprint", "deps" and "build" beside a "CACHEDIR.TAG" above) counts too.
//   With TOVIK_UPDATE_DEV set, even empty, a development build counts like any other copy.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovik_update/descriptor.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace tovik_update::self_update {

using zelvanor_launcher_core::platform::PackageKind;

// The system's program suffix: ".exe" on Windows, none on Linux (self_update_win32.cpp,
// self_update_posix.cpp).
extern const std::string_view EXE_SUFFIX;

// The file CMake writes at the top of a build tree.
inline constexpr std::string_view BUILD_TREE_MARK = "CMakeCache.txt";
inline constexpr std::string_view DEV_VARIABLE = "TOVIK_UPDATE_DEV";
// Read when the app's own pretend variable is unset.
inline constexpr std::string_view LAUNCHER_PRETEND_VARIABLE = "ZELVANOR_LAUNCHER_PRETEND_VERSION";

// The alternatives of `Install`.
namespace install_kind {

struct MacApp {
  std::filesystem::path bundle;
  bool operator==(const MacApp&) const = default;
};
struct Msi {
  std::filesystem::path exe;
  bool operator==(const Msi&) const = default;
};
struct Portable {
  std::filesystem::path exe;
  bool operator==(const Portable&) const = default;
};
struct AppImage {
  std::filesystem::path file;
  bool operator==(const AppImage&) const = default;
};
struct Package {
  std::filesystem::path file;
  PackageKind kind = PackageKind::Deb;
  bool operator==(const Package&) const = default;
};
struct Flatpak {
  bool operator==(const Flatpak&) const = default;
};
// An executable file with no install of its own around it.
struct Unmarked {
  std::filesystem::path exe;
  bool operator==(const Unmarked&) const = default;
};

}  // namespace install_kind

// How a copy is installed.
struct Install : zelvanor_launcher_core::TaggedUnion<install_kind::MacApp, install_kind::Msi, install_kind::Portable,
                                                     install_kind::AppImage, install_kind::Package,
                                                     install_kind::Flatpak, install_kind::Unmarked> {
  using TaggedUnion::TaggedUnion;
  using MacApp = install_kind::MacApp;
  using Msi = install_kind::Msi;
  using Portable = install_kind::Portable;
  using AppImage = install_kind::AppImage;
  using Package = install_kind::Package;
  using Flatpak = install_kind::Flatpak;
  using Unmarked = install_kind::Unmarked;

  // The package kind that updates this copy.
  PackageKind updated_by() const;
  // The path it holds; empty for Flatpak.
  std::filesystem::path path() const;
};

// "{id}{EXE_SUFFIX}".
std::string executable_name(const AppDescriptor& app);

// "zelvanor-launcher" -> "ZELVANOR_LAUNCHER_PRETEND_VERSION".
std::string pretend_var(std::string_view id);

// The version the running copy counts as: a valid pretend version, else the built-in text.
std::optional<zelvanor_launcher_core::version::Version> current_version(const AppDescriptor& app,
                                                                        std::string_view builtin);

// Whether the executable lies in a build tree (ignores TOVIK_UPDATE_DEV).
bool in_build_tree(const std::filesystem::path& exe);

// How the executable at that path is installed.
std::optional<Install> detect(const AppDescriptor& app, const std::filesystem::path& exe);

// The running copy's install; none for a development build or an executable that is no file.
std::optional<Install> current(const AppDescriptor& app);

}  // namespace tovik_update::self_update
