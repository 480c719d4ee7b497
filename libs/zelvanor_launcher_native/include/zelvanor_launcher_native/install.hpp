#pragma once
// The launcher's Windows Installer operations: installs and removals of the suite apps, each under
// the process-wide installer turn, over the update library's command lines, exit-code sentences
// and runs (tovik_update::install). Every msiexec run blocks its worker thread until msiexec
// exits, with no time limit. Writes no log records of its own; callers log.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tovik_update/http.hpp"
#include "tovik_update/install.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/queue.hpp"

namespace zelvanor_launcher_native::install {

using tovik_update::install::CANCELLED;
using tovik_update::install::MsiScope;
using tovik_update::install::msi_folder_argument;
using tovik_update::install::msi_path;
using tovik_update::install::scope_name;
using tovik_update::install::windows::explain;
using base::Result;
using base::Status;
using zelvanor_launcher_core::catalog::TovikApp;

// The one installer turn of the process.
extern queue::Queue INSTALLER;

namespace windows {

using tovik_update::install::windows::RemovalFailure;
using tovik_update::install::windows::Removal;
using tovik_update::install::windows::msiexec;
using tovik_update::install::windows::run_direct;

// Takes the turn (reporting `JobPhase::Waiting` and then `JobPhase::Installing` when it had to
// wait; "cancelled" when the job is cancelled meanwhile) and installs the package with `run_direct`.
Status run_msi(const std::filesystem::path& package, const std::optional<std::filesystem::path>& folder,
               std::optional<MsiScope> scope, const tovik_update::http::Stop& stop, const queue::Progress& progress);

// Takes the turn (after a wait: `JobPhase::Removing`) and removes the app's registrations.
Status uninstall_msi(const TovikApp& app, const tovik_update::http::Stop& stop, const queue::Progress& progress);

// Removes every registration of the app, newest first, without taking the turn (the caller holds
// it). None: "{display name} isn't registered with the Windows Installer".
[[nodiscard]] Removal remove_registrations(const TovikApp& app);

}  // namespace windows

namespace msi_downgrade {

// "/x {code} /passive /norestart" for each per-machine registration, in order; per-user ones are
// left out. A product code that is not a braced GUID ends it with
// "couldn't read the installed copy's registration ({code})".
Result<std::vector<std::string>> elevated_removals(const std::vector<detect::windows::MsiInstall>& registrations);

}  // namespace msi_downgrade

}  // namespace zelvanor_launcher_native::install
