/*
 * Builds and runs the Windows Installer commands that install a package or remove products, and
 * turns exit codes into results a user can read. run_direct resolves the program, the package and
 * the optional folder first, then runs one install and explains its exit code. remove_products
 * runs one removal after another and stops at the first failure. The checks on product codes and
 * folder text sit apart from the command builders, which pass on what they are given.
 */
#include "tovik_update/install.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "tovik_update/canonical.hpp"
#include "base/utf8.hpp"
#include "base/environment.hpp"

namespace tovik_update::install {

namespace fs = std::filesystem;
namespace utf8 = base::utf8;
using base::fail;

std::string_view scope_name(MsiScope scope) {
  switch (scope) {
    case MsiScope::PerUser: return "PerUser";
    case MsiScope::PerMachine: return "PerMachine";
  }
  return "?";
}

bool is_braced_guid(std::string_view code) {
  // 38 is 32 hex digits, four dashes and two braces. With the opening brace at index 0, groups of
  // 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24.
  if (code.size() != 38 || code.front() != '{' || code.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const char c = code[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Result<fs::path> msi_path(const fs::path& package) {
  auto resolved = paths::canonical(package);
  if (!resolved) {
    return fail(fmt::format("couldn't resolve the Windows Installer package {} ({})", paths::display(package),
                            resolved.error()));
  }
  return *resolved;
}

fs::path log_path(const fs::path& package) {
  // The log lies beside the package: setup.msi gives setup.log. run_direct names this same path in
  // its error message, so both must come from here.
  fs::path log = package;
  log.replace_extension("log");
  return log;
}

Result<std::string> msi_folder_argument(const fs::path& folder) {
  if (!paths::is_unicode(folder)) return fail("unusual characters in a path");
  const std::string text = paths::display(folder);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto cp = utf8::next(text, pos);
    // A quote would end the quoted value early and let the rest of the path be read as further
    // arguments. Text that doesn't decode and control characters are refused as well.
    if (!cp || utf8::is_control(*cp) || *cp == U'"') {
      return fail(fmt::format("couldn't use install folder {}: the path contains invalid characters", text));
    }
  }
  // The quotes belong to the property value, as in INSTALLFOLDER="C:\Apps\My Tool", so the result
  // has to be passed as a raw argument.
  return "INSTALLFOLDER=\"" + text + "\"";
}

namespace windows {

Result<fs::path> msiexec() {
  constexpr std::string_view RELATIVE = "System32\\msiexec.exe";
  // Without SystemRoot the usual Windows folder is assumed; when it is set, the lookup below may
  // still fail.
  if (!base::env("SystemRoot")) return base::files::from_utf8("C:\\Windows\\" + std::string(RELATIVE));
  return process::windows_system_program(RELATIVE);
}

Status explain(std::int32_t code) {
  switch (code) {
    case SUCCESS:
    // A reboot that was started or is still needed counts as success, since the product itself was
    // installed or removed.
    case SUCCESS_REBOOT_INITIATED:
    case SUCCESS_REBOOT_REQUIRED:
      return {};
    case ACCESS_DENIED_1303:
    case ACCESS_DENIED_1925:
      return fail("Windows didn't allow the install (administrator permission is needed)");
    case INSTALL_USEREXIT:
      return cancelled();
    case INSTALL_ALREADY_RUNNING:
      return fail("another installation is in progress. Wait for it to finish, then try again.");
    default:
      return fail(fmt::format("the Windows Installer stopped with error {}", code));
  }
}

process::ProcessCommand msiexec_command(const fs::path& msiexec, std::string_view action, std::string target,
                                        const fs::path& log) {
  process::ProcessCommand command(msiexec);
  // The log path must directly follow /l*v, so later additions belong after this chain.
  // install_command relies on that when it appends its properties.
  command.flags(process::NO_CONSOLE_WINDOW)
      .arg(std::string(action))
      .arg(std::move(target))
      .arg("/passive")
      .arg("/norestart")
      .arg("/l*v")
      .arg(paths::arg_text(log));
  return command;
}

process::ProcessCommand install_command(const fs::path& msiexec, const fs::path& package,
                                        const std::optional<std::string>& folder_argument,
                                        std::optional<MsiScope> scope) {
  process::ProcessCommand command = msiexec_command(msiexec, "/i", paths::arg_text(package), log_path(package));
  // Ordinary argument quoting would wrap the whole NAME="value" text; the installer expects quotes
  // around the value alone.
  if (folder_argument) command.raw_arg(*folder_argument);
  // Per-user needs both properties together. Without a scope neither is set and the package's own
  // default applies.
  if (scope == MsiScope::PerUser) {
    command.raw_arg("ALLUSERS=2").raw_arg("MSIINSTALLPERUSER=1");
  } else if (scope == MsiScope::PerMachine) {
    command.raw_arg("ALLUSERS=1");
  }
  return command;
}

process::ProcessCommand removal_command(const fs::path& msiexec, std::string_view product_code) {
  process::ProcessCommand command(msiexec);
  command.flags(process::NO_CONSOLE_WINDOW).arg("/x").arg(std::string(product_code)).arg("/passive").arg("/norestart");
  return command;
}

Status run_direct(const fs::path& package, const std::optional<fs::path>& folder, std::optional<MsiScope> scope) {
  ZL_TRY(fs::path program, msiexec());
  ZL_TRY(fs::path canonical, msi_path(package));
  std::optional<std::string> folder_argument;
  if (folder) {
    ZL_TRY(folder_argument, msi_folder_argument(*folder));
  }
  ZL_TRY(int code, process::run_to_exit(install_command(program, canonical, folder_argument, scope), INSTALLER_LABEL));
  // Cancelling is returned before the failure text is built; otherwise the code below would turn
  // it into an ordinary error with a log path.
  if (code == INSTALL_USEREXIT) return cancelled();
  auto explained = explain(code);
  if (!explained) {
    // A sentence that ends with its own full stop gets no second one.
    const std::string& sentence = explained.error().text();
    return fail(fmt::format("{}{} Its log is at {}", sentence, sentence.ends_with('.') ? "" : ".",
                            paths::display(log_path(package))));
  }
  return {};
}

Removal remove_products(const std::vector<std::string>& product_codes) {
  auto program = msiexec();
  if (!program) return tl::unexpected(RemovalFailure{program.error(), false});
  // Tells the caller whether a failure left things half done: if the first code is removed and the
  // second fails, the failure carries true. An empty list succeeds once msiexec is resolved.
  bool removed = false;
  for (const std::string& code : product_codes) {
    auto exit = process::run_to_exit(removal_command(*program, code), INSTALLER_LABEL);
    if (!exit) return tl::unexpected(RemovalFailure{exit.error(), removed});
    if (auto explained = explain(*exit); !explained) return tl::unexpected(RemovalFailure{explained.error(), removed});
    removed = true;
  }
  return {};
}

}  // namespace windows

}  // namespace tovik_update::install
