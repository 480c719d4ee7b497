#pragma once
// The one road every install takes: check that it may go ahead, find its folder, bind the asset
// to its release, download it with its digest checked, and install it by Windows Installer, by the
// per-machine downgrade or as a portable folder. Runs on the job's worker thread and blocks it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/status.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/placed.hpp"

namespace zelvanor_launcher_native::install {

using base::Result;
using base::Status;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::protocol::InstallLocations;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::release::Asset;
using zelvanor_launcher_core::release::Release;
using zelvanor_launcher_core::status::InstallOrigin;
using zelvanor_launcher_core::status::Installed;
using manifest::Record;

using ProgressFn = std::function<void(const JobPhase&)>;

// ---- texts ----
inline constexpr std::string_view NO_CUSTOM_FOLDERS = "custom install folders aren't supported on this system";
inline constexpr std::string_view NO_HOME = "no home folder";
inline constexpr std::string_view BAD_FOLDER = "couldn't use install folder {}: {}";
inline constexpr std::string_view FOLDER_NOT_ABSOLUTE = "choose an absolute path";
inline constexpr std::string_view FOLDER_UNAVAILABLE = "the folder is unavailable. Create it or reconnect its drive first";
inline constexpr std::string_view RUNNING = "{} is running. Quit it, then try again.";
inline constexpr std::string_view MAY_BE_RUNNING =
    "{} may be running: Windows' task list didn't answer ({}). Quit it, then try again.";
inline constexpr std::string_view FLATPAK_REPOSITORY = "Update this app through its Flatpak repository";
inline constexpr std::string_view VERSION_MISMATCH = "{}'s download does not match the advertised version {}.";
inline constexpr std::string_view URL_NAME_MISMATCH = "{}'s download URL filename does not match selected asset {}.";
inline constexpr std::string_view NEWER_INSTALLED = "Cannot update {} to {}: installed version {} is newer";
inline constexpr std::string_view NO_DOWNGRADE = "Going back to an older version of {} isn't available for this kind of install yet.";
inline constexpr std::string_view SCOPE_UNKNOWN =
    "Windows could not confirm who this app is installed for. No changes were made. Try the app's installer instead.";
inline constexpr std::string_view SCOPE_BOTH =
    "This app is installed for both your account and everyone. Use its installer to choose which copy to update.";
inline constexpr std::string_view UNEXPECTED_FILE_NAME = "the release has an unexpected file name";
inline constexpr std::string_view SUMS_UNREACHABLE = "couldn't fetch the release's checksums ({}). Try again";
inline constexpr std::string_view NO_CHECKSUM =
    "the release publishes no checksum for {}, so it can't be verified and wasn't installed. Try again later, or "
    "report it on GitHub.";
inline constexpr std::string_view PORTABLE_VERSION_MISMATCH =
    "The portable executable does not match the selected version. The installation was rolled back.";
inline constexpr std::string_view UNSUPPORTED_KIND = "{} isn't supported on this system";
inline constexpr std::string_view INSTALL_CANCELLED = "install cancelled";

inline constexpr std::string_view SUMS_ASSET = "SHA256SUMS.txt";

// The job's context for one call.
struct InstallContext {
  bool downgrade = false;  // the user chose an older version than the installed one
  // With a downgrade: what is installed now, so that going back can put it back.
  std::optional<Release> put_back;
  Asset put_back_asset;
  http::Http http;
  paths::Paths paths;  // downloads in the cache folder; portable installs use both folders
  std::shared_ptr<http::Stop> stop;
  ProgressFn progress;
  // The install folder as `destination` gave it, checked once by the job.
  std::optional<std::filesystem::path> folder;
  bool replace = false;  // the user agreed to overwrite the occupied path
};

// "Installer (.msi)", "Portable (.zip)", ...
using zelvanor_launcher_core::platform::kind_label;

// The downloads folder: "downloads" in the cache folder.
std::filesystem::path downloads_folder(const paths::Paths& paths);

// Checks the install may go ahead on this machine, downloads and installs; what it placed
// (`Placed`) logs the outcome at either end and, once committed, deletes the downloaded packages. The version rules are
// the caller's (`version_rule`); `context.downgrade` with a put-back release goes back through the
// per-machine downgrade.
Result<Placed> install_at(const TovikApp& app, const Release& release, const Asset& asset, PackageKind kind,
                          const std::optional<Installed>& installed, const std::optional<Record>& record,
                          const InstallContext& context);

// How a release replaces the installed copy: going forward, going back in place, or going back
// with the installed version downloaded first to put back if going back fails.
enum class Going : std::uint8_t { Forward, Back, BackWithPutBack };

// The version rules. A copy newer than the release is only replaced when the user chose this
// older release (`chosen`), and only by a kind that can go back: an AppImage the launcher
// recorded or an app in the Applications folder in place, a Windows Installer registration by a
// Windows Installer package with a put-back. Build metadata doesn't count.
Result<Going> version_rule(const TovikApp& app, const Release& release, PackageKind kind,
                           const std::optional<Installed>& installed, const std::optional<Record>& record,
                           bool chosen);

// The install folder: none when the installer picks it (an update, or no folder chosen).
Result<std::optional<std::filesystem::path>> destination(const TovikApp& app, PackageKind kind,
                                                         const std::optional<Installed>& installed,
                                                         const std::optional<Record>& record,
                                                         const InstallLocations& locations);

// The existing file or folder that a first install into `folder` (the `destination`) would take
// over, when something is there.
std::optional<std::filesystem::path> occupied(const TovikApp& app, PackageKind kind,
                                              const std::optional<Installed>& installed,
                                              const std::optional<Record>& record,
                                              const std::optional<std::filesystem::path>& folder,
                                              const paths::Paths& paths);

// The kinds that may be installed for the app, in order.
std::vector<PackageKind> choose_kinds(const TovikApp& app, const std::optional<Installed>& installed,
                                      const std::optional<Record>& record, const std::vector<PackageKind>& preferred);

// The default install folder the settings show ("System default").
std::optional<std::filesystem::path> default_folder(PackageKind kind, std::optional<Arch> arch,
                                                    const paths::Paths& paths);

struct Downloaded {
  std::filesystem::path path;
  std::string digest;  // what the file was checked against
};
// Downloads the asset into the downloads folder with its published digest checked.
Result<Downloaded> download(const std::vector<Asset>& assets, const Asset& asset, const InstallContext& context);

// ---- pieces of the step, exposed for tests ----

// Step 5 and 6: the asset's file name and download link name the release's version and tag.
Status check_binding(const TovikApp& app, const Release& release, const Asset& asset);

// Fails with RUNNING when a program of the location's file name runs, and with MAY_BE_RUNNING
// when the task list can't tell: nothing is changed under an app that may be running.
Status check_not_running(const TovikApp& app, std::string_view location);

// A custom folder text as the user wrote it, checked for use (no Flatpak sandbox test).
Result<std::filesystem::path> checked_folder(std::string_view text, PackageKind kind, bool in_sandbox,
                                             const std::optional<std::filesystem::path>& home);

// ".zelvanor-launcher-write-test-{pid}-{nanoseconds}".
std::string write_test_name(std::uint64_t pid, std::int64_t nanoseconds);

}  // namespace zelvanor_launcher_native::install
