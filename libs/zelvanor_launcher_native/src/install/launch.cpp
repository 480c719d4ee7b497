// Starting an installed app, removing it, and the copies other package managers own.
#include "zelvanor_launcher_native/launch.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "launch_system.hpp"
#include "sentence.hpp"

#include "tovik_update/msi_copy.hpp"
#include "tovik_update/pins.hpp"
#include "base/ascii.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/install.hpp"
#include "zelvanor_launcher_native/packages.hpp"
#include "zelvanor_launcher_native/portable.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "base/files.hpp"
#include "base/environment.hpp"

namespace zelvanor_launcher_native::install {

namespace fs = std::filesystem;
using base::fail;

namespace {

// TOVIK_VERSIONS_FILE, so that the app's own updater reads the versions chosen here.
std::vector<process::EnvPair> app_environment() {
  std::vector<process::EnvPair> env;
  // Without a default path the variable is left out instead of being set to an empty value.
  if (auto file = tovik_update::pins::Pins::default_path()) env.emplace_back(VERSIONS_VARIABLE, base::files::to_utf8(*file));
  return env;
}

// The launcher's secret stays with the launcher.
const std::vector<std::string>& withheld() {
  static const std::vector<std::string> names{std::string(http::TOKEN_VARIABLE)};
  return names;
}

// The opener or Flatpak command for the copies that are not started as a program file.
std::optional<Result<process::ProcessCommand>> command_for(const TovikApp& app, const Installed& installed) {
  // Three outcomes: nothing means that launch starts the location as a program file, an error
  // inside means that the opener command couldn't be made, and a command is ready to spawn.
  if (installed.origin == InstallOrigin::ApplicationsFolder) return process::opener(installed.location);
  if (installed.origin != InstallOrigin::Flatpak) return std::nullopt;
  process::ProcessCommand command = process::flatpak_command();
  command.arg("run");
  // The variables have to stand before the app's id, because flatpak run passes what follows the
  // id on to the app.
  for (std::string& a : process::env_args(app_environment())) command.arg(std::move(a));
  command.arg(installed.package_id.value_or(app.effective_bundle_id()));
  return command;
}

}  // namespace

// Copies that command_for covers are spawned through another program, so their location isn't
// checked here; the rest are started as a file after an existence check. Both roads drop the
// withheld variables.
Status launch(const TovikApp& app, const Installed& installed) {
  auto could_not_open = [&](const std::string& why) { return fail(sentence(COULD_NOT_OPEN, app.name, why)); };
  if (auto command = command_for(app, installed)) {
    if (!*command) return could_not_open(command->error().text());
    for (const std::string& name : withheld()) (*command)->remove_env(name);
    if (auto started = process::spawn_detached(std::move(**command)); !started) return could_not_open(started.error().text());
    return {};
  }
  const fs::path location = base::files::from_utf8(installed.location);
  std::error_code ec;
  if (const auto st = fs::status(location, ec); ec || !fs::exists(st)) {
    // Counts path elements: a bare name such as Benlo has one and an empty location none, so a
    // registration without a real path gets its own sentence. C:\Benlo\benlo.exe has four: drive,
    // root, folder and file.
    const auto parts = std::distance(location.begin(), location.end());
    if (installed.origin == InstallOrigin::WindowsInstaller && parts < 2) {
      return fail(sentence(REGISTERED_NOT_FOUND, app.name));
    }
    return fail(sentence(NOT_WHERE_INSTALLED, app.name, base::files::to_utf8(location)));
  }
  if (auto started = process::launch_binary_with_env(location, {}, app_environment(), withheld()); !started) {
    return could_not_open(started.error().text());
  }
  return {};
}

// Refuses the origins that belong to other tools first, then checks that the program isn't
// running, and then removes: an MSI through windows::uninstall_msi, a portable copy through its
// record.
Status uninstall(const TovikApp& app, const Installed& installed, const std::optional<Record>& record,
                 const http::Stop& stop, const ProgressFn& progress, const paths::Paths& paths,
                 const portable::Forget& forget) {
  switch (installed.origin) {
    case InstallOrigin::SystemBinary: return fail(sentence(INSTALLED_OUTSIDE, app.name));
    case InstallOrigin::Flatpak: return fail(std::string(FLATPAK_NOT_REMOVABLE));
    case InstallOrigin::Deb:
    case InstallOrigin::Rpm:
    case InstallOrigin::ArchPackage:
      return fail(sentence(NOT_REMOVABLE, zelvanor_launcher_core::status::origin_name(installed.origin)));
    case InstallOrigin::Launcher:
    case InstallOrigin::ApplicationsFolder:
    case InstallOrigin::WindowsInstaller:
    case InstallOrigin::AppImage: break;
  }
  ZL_CHECK(check_not_running(app, installed.location));
  if (installed.origin == InstallOrigin::WindowsInstaller) return windows::uninstall_msi(app, stop, progress);
  if (installed.origin == InstallOrigin::Launcher && record && record->kind == PackageKind::PortableZip) {
    return portable::remove(app, *record, paths, forget);
  }
  // Reached by the origins let through above that have no removal here: ApplicationsFolder,
  // AppImage, and Launcher without a portable record.
  return fail(sentence(NOT_REMOVABLE, zelvanor_launcher_core::status::origin_name(installed.origin)));
}

// An empty result means that no other tool is named for the update. ArchPackage alone leaves the
// switch to go on below, since its sentence depends on what pacman and PATH show.
std::optional<std::string> managed_elsewhere(const TovikApp& app, const Installed& installed) {
  switch (installed.origin) {
    case InstallOrigin::SystemBinary: return sentence(INSTALLED_OUTSIDE, app.name);
    case InstallOrigin::Flatpak:
      if (!installed.updated_elsewhere) return std::nullopt;
      return sentence("{} was installed from a Flatpak repository. Update it with flatpak update {} {}", app.name,
                  packages::flatpak_scope(installed.scope),
                  installed.package_id.value_or(app.effective_bundle_id()));
    case InstallOrigin::ArchPackage: break;
    default: return std::nullopt;
  }
  if (installed.package_id == app.effective_bundle_id()) return std::nullopt;
  const std::string name = installed.package_id.value_or(std::string(app.id));
  process::ProcessCommand query("pacman");
  // The -- keeps a name beginning with a dash from being read as an option, and LC_ALL=C keeps
  // pacman's field names in English, which the loop below compares with.
  query.arg("-Si").arg("--").arg(name).set_env("LC_ALL", "C");
  std::optional<std::string> repository;
  // A pacman that fails or doesn't answer leaves repository empty, and the sentence that names the
  // AUR alone is used.
  if (auto out = process::run_command(std::move(query), "pacman", std::chrono::seconds(5))) {
    std::string_view rest = *out;
    while (!rest.empty() && !repository) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      // rest moves on before the line is examined, so the continue below still makes progress. The
      // line "Repository : extra" gives the key Repository and the value extra, and the first hit
      // ends the loop.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const auto key = base::ascii::trim(line.substr(0, colon));
      const auto value = base::ascii::trim(line.substr(colon + 1));
      if (key == "Repository" && !value.empty()) repository = std::string(value);
    }
  }
  std::string command;
  if (which("paru")) {
    command = "paru -S " + name;
  } else if (which("yay")) {
    command = "yay -S " + name;
  } else {
    command = sentence("your AUR helper (for example: yay -S {})", name);
  }
  // A hit shows that a repository carries a package of this name, not that the copy came from
  // there, so the sentence names both sources.
  if (repository) {
    return sentence("{} was installed from the {} repository or the AUR ({}). Update it with {} or sudo pacman -Syu",
                app.name, *repository, name, command);
  }
  return sentence("{} was installed from the AUR ({}). Update it with {}", app.name, name, command);
}

// Goes through PATH in order and returns the first candidate that is a file of exactly this name;
// no extension is added.
std::optional<fs::path> which(std::string_view name) {
  const std::optional<std::string> path = base::env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    const std::size_t end = rest.find(system::PATH_LIST_SEPARATOR);
    const fs::path candidate = base::files::from_utf8(rest.substr(0, end)) / base::files::from_utf8(name);
    if (tovik_update::msi_copy::is_file(candidate)) return candidate;
    // The last entry has no separator after it, so it is tried before this return.
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace zelvanor_launcher_native::install
