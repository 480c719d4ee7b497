#pragma once
// What is installed of a suite app, and where: its record in "installed.json" (a portable copy this
// launcher installed) or its Windows Installer registrations. The registration search is the update
// library's (tovik_update::detect) with the launcher's publisher, names and executable search. Only
// reads; keeps no state, takes no locks, logs nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/detect.hpp"
#include "tovik_update/install.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/status.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_native::detect {

using tovik_update::install::MsiScope;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::status::Installed;
using zelvanor_launcher_core::version::Version;

// The product a registration of the app must show: its publisher ("Zelvanor" when the row names
// none), its names and its stems.
tovik_update::detect::Product product_of(const TovikApp& app);

// The location (when given), then root\{name} for each root and name, each joined with
// "{stem}.exe" for every stem. Pure path arithmetic.
std::vector<std::filesystem::path> exe_candidates(const TovikApp& app,
                                                  const std::optional<std::filesystem::path>& location,
                                                  const std::vector<std::filesystem::path>& roots);

// The two fields of an installation record that detection reads.
struct Recorded {
  std::filesystem::path path;
  std::string version;
};

// The recorded copy when its path still exists (file or folder), else what the registrations say.
std::optional<Installed> detect_recorded(const TovikApp& app, const std::optional<Recorded>& record);

// Detection over the apps map of the installation record (any map from app id to a record with
// `path` and `version`), looked up by the app's id.
template <class Apps>
std::optional<Installed> detect(const TovikApp& app, const Apps& apps) {
  auto it = apps.find(std::string(app.id));
  if (it == apps.end()) return detect_recorded(app, std::nullopt);
  return detect_recorded(app, Recorded{it->second.path, it->second.version});
}

namespace windows {

// One Windows Installer registration of a suite app.
struct MsiInstall {
  std::string product_code;                 // the Uninstall subkey's name, as read
  std::optional<std::filesystem::path> exe;  // the app's executable, when one was found
  std::optional<Version> version;           // "DisplayVersion", when it reads as a version
  MsiScope scope;                           // per-machine under HKEY_LOCAL_MACHINE, per-user under HKEY_CURRENT_USER
  std::optional<std::filesystem::path> install_location;  // "InstallLocation", when present and not empty

  bool operator==(const MsiInstall&) const = default;
};

// Every registration of the app in the three views, newest version first. The executable is the
// first that exists of: the folder's {stem}.exe (the folder being "InstallLocation", else the
// view's folder record), the view's App Paths entry, then the program roots of the registration's
// scope (per-user: {LOCALAPPDATA}\Programs; per-machine: ProgramW6432, ProgramFiles,
// ProgramFiles(x86), each once).
std::vector<MsiInstall> msi_installs(const TovikApp& app);

// "InstallDir" of "SOFTWARE\{display name}" in the view, when present and not empty.
std::optional<std::filesystem::path> install_dir(const TovikApp& app, tovik_update::registry::Root view);

// The candidates under program roots: each root\"Zelvanor" first, then the roots themselves.
std::vector<std::filesystem::path> candidates_in_roots(const TovikApp& app,
                                                       const std::vector<std::filesystem::path>& roots);

// Detection through the registrations alone: the newest, with its executable, or one found by
// searching (preferring one whose product version equals the registration's), or the display name.
std::optional<Installed> detect(const TovikApp& app);

// The product version in the executable's version resource; nothing when the file can't be made
// canonical, its path is no Unicode text, or it has no readable product version.
std::optional<Version> executable_version(const std::filesystem::path& path);

// The scope of the app's registration with this product code when the views agree on one.
std::optional<MsiScope> record_scope(const TovikApp& app, std::string_view product_code);

// Whether the app's registration with this product code has exactly this executable (byte for byte).
bool location_is_in_record_scope(const TovikApp& app, std::string_view product_code, std::string_view location);

// The "InstallLocation" of the app's registration with this product code, as read.
std::optional<std::filesystem::path> registered_folder(const TovikApp& app, std::string_view product_code);

// Per view, the first existing {stem}.exe in the folder record's folder; at most one per view.
std::vector<std::filesystem::path> exe_in_any_scope(const TovikApp& app);

}  // namespace windows

}  // namespace zelvanor_launcher_native::detect
