#pragma once
// Acting on an installed copy: starting it for the user, removing it, and telling whether another
// package manager looks after it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zelvanor_launcher_native/install_step.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::install {

inline constexpr std::string_view REGISTERED_NOT_FOUND =
    "{} is registered with Windows, but the launcher can't find where it put the program. Reinstall it from here.";
inline constexpr std::string_view NOT_WHERE_INSTALLED = "{} isn't where it was installed ({})";
inline constexpr std::string_view COULD_NOT_OPEN = "Couldn't open {}: {}";
inline constexpr std::string_view INSTALLED_OUTSIDE =
    "{} was installed outside the launcher. Update or remove it the way it was installed.";
inline constexpr std::string_view FLATPAK_NOT_REMOVABLE = "Flatpak can't be removed from here";
inline constexpr std::string_view NOT_REMOVABLE = "{} can't be removed from here";
inline constexpr std::string_view VERSIONS_VARIABLE = "TOVIK_VERSIONS_FILE";

// Starts the app detached with the launcher's environment, less the GitHub token, plus
// TOVIK_VERSIONS_FILE naming the version-choices file. Called on the window's thread.
Status launch(const TovikApp& app, const Installed& installed);

// Removes the app: a Windows Installer copy through its registrations, a portable copy through
// its ownership record, whose last step is `forget` (dropping the record from "installed.json").
Status uninstall(const TovikApp& app, const Installed& installed, const std::optional<Record>& record,
                 const http::Stop& stop, const ProgressFn& progress, const paths::Paths& paths,
                 const portable::Forget& forget);

// The sentence saying how to update a copy another package manager owns; none on Windows.
std::optional<std::string> managed_elsewhere(const TovikApp& app, const Installed& installed);

// The first folder of PATH holding a file of that name (links followed, folders skipped).
std::optional<std::filesystem::path> which(std::string_view name);

}  // namespace zelvanor_launcher_native::install
