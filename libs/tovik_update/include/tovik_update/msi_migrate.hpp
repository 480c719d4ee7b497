#pragma once
// How a Windows Installer copy of the launcher takes its new package: run again in the context it
// has (`Step::Reinstall` with fixed scope arguments), or, for a per-user copy, moved to an install
// for everyone (`Step::Migrate`: remove the per-user product, install for everyone, and install for
// the user again when that fails). The decision compares folders by `normal` text only, so it is
// pure and runs on Windows paths anywhere.
//
// Also the two msiexec runs the update helper carries a step out with (`install::windows`), and
// the update library's scope lookup of one product code (`msi_context::scope_of`).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/install.hpp"
#include "tovik_update/process.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"

namespace tovik_update::msi_migrate {

using install::MsiScope;

// The product-family folder of the per-user default folder and of the folder for everyone.
inline constexpr std::string_view FAMILY_FOLDER = "Quembrel";
inline constexpr std::string_view PROGRAMS_FOLDER = "Programs";
// The environment variables whose folders count as the user's profile, in this order.
inline constexpr std::string_view PROFILE_VARIABLES[] = {"USERPROFILE", "LOCALAPPDATA", "APPDATA"};
inline constexpr std::string_view PROGRAM_FILES_VARIABLE = "ProgramFiles";

// Scope arguments of a reinstall.
inline const std::vector<std::string> PER_MACHINE_ARGS = {"ALLUSERS=1"};
inline const std::vector<std::string> PER_USER_ARGS = {"ALLUSERS=2", "MSIINSTALLPERUSER=1"};

// Log names beside the package: x.msi gives x.log (every install run), x.remove.log (the
// migration's removal) and x.everyone.log (the kept log of a failed install for everyone).
inline constexpr std::string_view REMOVE_LOG = "remove.log";
inline constexpr std::string_view EVERYONE_LOG = "everyone.log";
std::filesystem::path log_beside(const std::filesystem::path& package, std::string_view extension);

namespace step_kind {
struct Reinstall {
  std::vector<std::string> args;  // empty, PER_MACHINE_ARGS or PER_USER_ARGS
  bool operator==(const Reinstall&) const = default;
};
struct Migrate {
  std::string product_code;  // braced GUID
  std::filesystem::path to;    // the folder to install into for everyone
  std::filesystem::path from;  // the folder the copy lives in now
  bool operator==(const Migrate&) const = default;
};
}  // namespace step_kind

struct Step : zelvanor_launcher_core::TaggedUnion<step_kind::Reinstall, step_kind::Migrate> {
  using TaggedUnion::TaggedUnion;
  using Reinstall = step_kind::Reinstall;
  using Migrate = step_kind::Migrate;
};

// The user's folders for one decision.
struct Profile {
  std::vector<std::filesystem::path> folders;   // USERPROFILE, LOCALAPPDATA, APPDATA when set and absolute
  std::vector<std::filesystem::path> defaults;  // {L}\Programs\Quembrel\{name}, {L}\Programs\{name}
};

// The comparison form: as text (invalid sequences replaced), "/" made "\", trailing "\" removed,
// ASCII letters lower-cased; every other character kept.
std::string normal(const std::filesystem::path& path);

// The product a copy is registered as, when it has one.
struct Product {
  std::string code;
  MsiScope scope = MsiScope::PerUser;
};

namespace windows {

// The variable's folder when it is set and absolute, made canonical when it can be.
std::optional<std::filesystem::path> env_path(std::string_view variable);

// The profile of the environment: the profile folders and the two default folders for `name`.
Profile profile(std::string_view name);

// The decision for a copy in `folder`: without a product (the app's own per-user folder) a plain
// reinstall; per-machine with "ALLUSERS=1"; per-user in a default folder migrates to
// {program_files}\Quembrel\{name} (a per-user reinstall without `program_files`), in the profile
// reinstalls per-user, anywhere else migrates in place.
Step step(const std::optional<Product>& product, const std::filesystem::path& folder, const Profile& profile,
          const std::optional<std::filesystem::path>& program_files, std::string_view name);

}  // namespace windows

}  // namespace tovik_update::msi_migrate

namespace tovik_update::install::windows {

// msiexec /i {package} /passive /norestart /l*v {package.log} {args…} [INSTALLFOLDER="…"], without a
// console window; the scope arguments and the folder go raw.
process::ProcessCommand reinstall_command(const std::filesystem::path& msiexec, const std::filesystem::path& package,
                                          const std::vector<std::string>& args,
                                          const std::optional<std::string>& folder_argument);
// msiexec /x {code} /passive /norestart /l*v {log}, without a console window.
process::ProcessCommand remove_product_command(const std::filesystem::path& msiexec, std::string_view product_code,
                                               const std::filesystem::path& log);

// "{0} isn't a Windows Installer product code"
std::string not_a_product_code(std::string_view code);
// "{sentence}. Its log is at {log}"; a sentence with its own full stop gets no second one.
std::string with_log(std::string_view sentence, const std::filesystem::path& log);

// Runs the package with the scope arguments (and the install folder when given) and waits without a
// time limit. 1602 gives "cancelled" alone; other failures name the log beside the package as given.
Status reinstall(const std::filesystem::path& package, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& folder);
// `reinstall` in two halves: the run, giving msiexec's exit code (or why it didn't run), and the
// outcome of an exit code, naming `log` in a failure.
Result<int> run_reinstall(const std::filesystem::path& package, const std::vector<std::string>& args,
                          const std::optional<std::filesystem::path>& folder);
Status reinstall_outcome(int exit_code, const std::filesystem::path& log);
// Removes the product, logging to `log`, and waits without a time limit; every failure, 1602
// included, names the log.
Status remove_product(std::string_view product_code, const std::filesystem::path& log);

}  // namespace tovik_update::install::windows

namespace tovik_update::msi_context {

namespace text {
inline constexpr std::string_view UNCONFIRMED =
    "Windows could not confirm who this app is installed for. No changes were made. Try the app's installer instead.";
inline constexpr std::string_view BOTH_CONTEXTS =
    "This app is installed for both your account and everyone. Use its installer to choose which copy to update.";
}  // namespace text

// The product's scope: the PowerShell probe's answer; when the probe can't run, the one scope that
// the product's Uninstall records show (both machine views and the user's), else `UNCONFIRMED`.
base::Result<install::MsiScope> scope_of(std::string_view product_code);

}  // namespace tovik_update::msi_context
