/*
 * Decides whether an installed copy is reinstalled or migrated, and runs Windows Installer. step
 * compares the copy's folder, in the form normal gives, with the folders that profile collected.
 * The install functions build msiexec commands, run them to their end and turn the exit code into
 * a Status whose message usually names the log.
 */
#include "tovik_update/msi_migrate.hpp"

#include <string>

#include <fmt/format.h>

#include "tovik_update/canonical.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/msi_copy.hpp"
#include "base/files.hpp"

namespace tovik_update::msi_migrate {

namespace fs = std::filesystem;

// Only the last extension is replaced, and a missing dot is added: "tool-1.2.msi" with "log" gives
// "tool-1.2.log".
fs::path log_beside(const fs::path& package, std::string_view extension) {
  fs::path log = package;
  log.replace_extension(base::files::from_utf8(extension));
  return log;
}

// A form for comparing only: "C:/Apps/Tool/" becomes "c:\apps\tool". Letters outside ASCII keep
// their case.
std::string normal(const fs::path& path) {
  std::string text = paths::display(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

namespace windows {

std::optional<fs::path> env_path(std::string_view variable) {
  auto folder = folders::absolute_env(std::string(variable).c_str());
  if (!folder) return std::nullopt;
  return msi_copy::windows::canonical(*folder);
}

Profile profile(std::string_view name) {
  Profile p;
  for (std::string_view variable : PROFILE_VARIABLES) {
    if (auto folder = env_path(variable)) p.folders.push_back(std::move(*folder));
  }
  if (auto local = folders::local_app_data()) {
    const fs::path programs = *local / PROGRAMS_FOLDER;
    p.defaults.push_back(msi_copy::windows::canonical(programs / FAMILY_FOLDER / paths::from_utf8(name)));
    p.defaults.push_back(msi_copy::windows::canonical(programs / paths::from_utf8(name)));
  }
  return p;
}

Step step(const std::optional<Product>& product, const fs::path& folder, const Profile& profile,
          const std::optional<fs::path>& program_files, std::string_view name) {
  if (!product) return Step::Reinstall{};
  if (product->scope == MsiScope::PerMachine) return Step::Reinstall{PER_MACHINE_ARGS};
  const std::string here = normal(folder);
  // The defaults come before the profile folders: a default that lies below a profile folder would
  // otherwise be reinstalled per user and not reach the move to Program Files.
  for (const fs::path& d : profile.defaults) {
    if (normal(d) != here) continue;
    if (!program_files) return Step::Reinstall{PER_USER_ARGS};
    return Step::Migrate{product->code, *program_files / FAMILY_FOLDER / paths::from_utf8(name), folder};
  }
  for (const fs::path& p : profile.folders) {
    const std::string base = normal(p);
    if (!base.empty() && (here == base || here.starts_with(base + '\\'))) return Step::Reinstall{PER_USER_ARGS};
  }
  // Outside the profile the copy keeps its folder, so the same one is given twice.
  return Step::Migrate{product->code, folder, folder};
}

}  // namespace windows

}  // namespace tovik_update::msi_migrate

namespace tovik_update::install::windows {

namespace fs = std::filesystem;
using base::fail;

process::ProcessCommand reinstall_command(const fs::path& msiexec, const fs::path& package,
                                          const std::vector<std::string>& args,
                                          const std::optional<std::string>& folder_argument) {
  process::ProcessCommand command = msiexec_command(msiexec, "/i", paths::arg_text(package), log_path(package));
  for (const std::string& a : args) command.raw_arg(a);
  if (folder_argument) command.raw_arg(*folder_argument);
  return command;
}

process::ProcessCommand remove_product_command(const fs::path& msiexec, std::string_view product_code,
                                               const fs::path& log) {
  return msiexec_command(msiexec, "/x", std::string(product_code), log);
}

std::string not_a_product_code(std::string_view code) {
  return fmt::format("{} isn't a Windows Installer product code", code);
}

std::string with_log(std::string_view sentence, const fs::path& log) {
  return fmt::format("{}{} Its log is at {}", sentence, sentence.ends_with('.') ? "" : ".", paths::display(log));
}

// The program, the package path and the folder argument are worked out first, and a failure in one
// of them returns before the installer starts. The value is the bare exit code, which
// reinstall_outcome judges.
Result<int> run_reinstall(const fs::path& package, const std::vector<std::string>& args,
                          const std::optional<fs::path>& folder) {
  ZL_TRY(fs::path program, msiexec());
  ZL_TRY(fs::path resolved, msi_path(package));
  std::optional<std::string> folder_argument;
  if (folder) {
    ZL_TRY(folder_argument, msi_folder_argument(*folder));
  }
  return process::run_to_exit(reinstall_command(program, resolved, args, folder_argument), INSTALLER_LABEL);
}

Status reinstall_outcome(int exit_code, const fs::path& log) {
  // Taken out before explain, so a cancelled installation gets its own result without a log path.
  if (exit_code == INSTALL_USEREXIT) return install::cancelled();
  if (auto explained = explain(exit_code); !explained) return fail(with_log(explained.error().text(), log));
  return {};
}

Status reinstall(const fs::path& package, const std::vector<std::string>& args, const std::optional<fs::path>& folder) {
  ZL_TRY(int code, run_reinstall(package, args, folder));
  return reinstall_outcome(code, log_path(package));
}

Status remove_product(std::string_view product_code, const fs::path& log) {
  // After "/x" msiexec takes a package path as well as a product code, so other text is refused
  // before a command is built.
  if (!is_braced_guid(product_code)) return fail(not_a_product_code(product_code));
  ZL_TRY(fs::path program, msiexec());
  ZL_TRY(int code, process::run_to_exit(remove_product_command(program, product_code, log), INSTALLER_LABEL));
  if (auto explained = explain(code); !explained) return fail(with_log(explained.error().text(), log));
  return {};
}

}  // namespace tovik_update::install::windows
