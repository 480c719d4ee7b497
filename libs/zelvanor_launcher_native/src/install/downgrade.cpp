// Going back to an older Windows Installer package, under the installer turn: the batch and its
// exit-code layout, the elevated road for per-machine installs and the direct road for the rest.
#include <fmt/format.h>

#include "sentence.hpp"

#include "tovik_update/process.hpp"
#include "zelvanor_launcher_native/install.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"

namespace zelvanor_launcher_native::install::msi_downgrade {

using base::fail;

// Replaces an installed Windows Installer package with an older one and, when a step fails after
// something was removed, runs the restore package. downgrade_msi takes the installer turn and
// picks a road by scope. The elevated road packs the whole sequence into one PowerShell batch from
// script, whose exit code ended decodes and outcome words. The direct road runs the same sequence
// from C++ and words its errors itself. The bit layout in script and ended must change together.
std::string script(std::string_view msiexec, const std::vector<std::string>& removals, std::string_view install,
                   std::string_view restore) {
  std::string list;
  for (std::size_t i = 0; i < removals.size(); ++i) list += (i ? "," : "") + msi_batch::quoted(removals[i]);
  const std::string back = msi_batch::quoted(restore);
  // Stop makes a failing Start-Process end the script instead of going on without an exit code.
  // Fine also takes 3010 and 1641, success with a restart needed or begun. Code turns values
  // outside 0 to 4094 into 4095, so that two codes fit in twelve bits each. With $removed at 0 a
  // failed removal ends as step 1 without a restore; later failures run the restore first.
  const std::string lines[] = {
      "$ErrorActionPreference = 'Stop'",
      "$ProgressPreference = 'SilentlyContinue'",
      "$program = " + msi_batch::quoted(msiexec),
      "function Run([string]$arguments) { (Start-Process -FilePath $program -ArgumentList $arguments -Wait -PassThru).ExitCode }",
      "function Fine([int]$code) { $code -eq 0 -or $code -eq 3010 -or $code -eq 1641 }",
      "function Code([int]$code) { if ($code -lt 0 -or $code -gt 4094) { 4095 } else { $code } }",
      fmt::format("function Ended([int]$step, [int]$first, [int]$second) {{ {} -bor ($step -shl 24) -bor ((Code "
                  "$first) -shl 12) -bor (Code $second) }}",
                  STEP_BASE),
      "$removed = 0",
      "foreach ($arguments in @(" + list + ")) {",
      "  $code = Run $arguments",
      "  if (-not (Fine $code)) {",
      "    if ($removed -eq 0) { exit (Ended 1 $code 0) }",
      "    $back = Run " + back,
      "    if (Fine $back) { exit (Ended 4 $code 0) }",
      "    exit (Ended 5 $code $back)",
      "  }",
      "  $removed++",
      "}",
      "$code = Run " + msi_batch::quoted(install),
      "if (Fine $code) { exit 0 }",
      "$back = Run " + back,
      "if (Fine $back) { exit (Ended 2 $code 0) }",
      "exit (Ended 3 $code $back)",
  };
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Undoes the packing done by the batch. For 0x22643000 the top four bits are 2, the next four give
// step 2, then 0x643 is 1603 and the low twelve bits are 0: the install failed with 1603 and the
// restore went through.
Ended ended(std::int32_t code) {
  using Kind = Ended::Kind;
  if (code == 0) return {Kind::Success, 0, 0, 0, code};
  if (code == REFUSED) return {Kind::Refused, 0, 0, 0, code};
  if (code == COULD_NOT_START) return {Kind::CouldNotStart, 0, 0, 0, code};
  const auto bits = static_cast<std::uint32_t>(code);
  const int step = static_cast<int>((bits >> 24) & 0xF);
  // Marker and range together keep a stray exit code, such as one with step 0 or 6, from being
  // read as a step.
  if ((bits >> 28) == 2 && step >= 1 && step <= 5) {
    return {Kind::Step, step, static_cast<std::int32_t>((bits >> 12) & 0xFFF), static_cast<std::int32_t>(bits & 0xFFF),
            code};
  }
  return {Kind::Unexpected, 0, 0, 0, code};
}

// Text for an msiexec code unpacked from the batch. A code that explain counts as success gives an
// empty text. A code the batch squeezed arrives as 4095, so its real value is no longer known
// here.
std::string report(std::int32_t code) {
  const Status explained = explain(code);
  if (explained) return {};
  if (explained.error().kind() == base::ErrorKind::Cancelled) return std::string(IT_WAS_CANCELLED);
  return explained.error().text();
}

std::string reason(const base::Error& error) {
  if (error.kind() == base::ErrorKind::Cancelled) return std::string(PERMISSION_NOT_GIVEN);
  return error.text();
}

}  // namespace zelvanor_launcher_native::install::msi_downgrade

namespace zelvanor_launcher_native::install::windows {

namespace fs = std::filesystem;
namespace log = base::log;
namespace md = msi_downgrade;
using base::fail;

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::install::windows";

namespace {

constexpr std::string_view POWERSHELL = "System32\\WindowsPowerShell\\v1.0\\powershell.exe";

template <class... Args>
Status failure(std::string_view format, Args&&... args) {
  return fail(sentence(format, std::forward<Args>(args)...));
}

// The sentence for the batch's exit code.
Status outcome(std::string_view app, const Package& target, const Package& restore, std::int32_t code) {
  const md::Ended e = md::ended(code);
  switch (e.kind) {
    case md::Ended::Kind::Success: return {};
    case md::Ended::Kind::Refused: return tovik_update::install::cancelled();
    case md::Ended::Kind::CouldNotStart: return failure(md::NO_PERMISSION, app, target.version);
    case md::Ended::Kind::Unexpected: return failure(md::UNEXPECTED, app, target.version, e.code);
    case md::Ended::Kind::Step: break;
  }
  // Steps 1, 4 and 5 failed while removing, so they name the version being removed, which is
  // restore.version; 2 and 3 failed on the target. Only 3 and 5 carry a second code, that of the
  // failed restore.
  switch (e.step) {
    case 1: return failure(md::NOT_REMOVED, app, restore.version, md::report(e.first));
    case 2: return failure(md::NOT_INSTALLED_PUT_BACK, app, target.version, md::report(e.first), restore.version);
    case 3:
      return failure(md::NOT_INSTALLED_NOT_PUT_BACK, app, target.version, md::report(e.first), restore.version,
                     md::report(e.second));
    case 4: return failure(md::NOT_REMOVED_PUT_BACK, app, restore.version, md::report(e.first));
    default:
      return failure(md::NOT_REMOVED_NOT_PUT_BACK, app, restore.version, md::report(e.first), md::report(e.second));
  }
}

// Everything under one elevation prompt; nothing on the machine changes before PowerShell starts.
Status downgrade_elevated(const TovikApp& app, const Package& target, const Package& restore,
                          const std::optional<fs::path>& folder) {
  // Named locals, so both holds last until the function returns, past run_to_exit and the batch
  // that uses the packages.
  ZL_TRY(const msi_batch::Held held_target, msi_batch::hold(target.path, target.digest));
  ZL_TRY(const msi_batch::Held held_restore, msi_batch::hold(restore.path, restore.digest));
  const auto registrations = detect::windows::msi_installs(app);
  if (registrations.empty()) return failure(md::NOT_REGISTERED, app.name);
  ZL_TRY(const std::vector<std::string> removals, md::elevated_removals(registrations));
  // Registrations exist, but none is left to remove; without this stop the batch would go straight
  // to the install.
  if (removals.empty()) return failure(md::NOT_REGISTERED_FOR_ALL, app.name);
  ZL_TRY(const fs::path msiexec_path, msiexec());
  ZL_TRY(const std::string msiexec_text, msi_batch::text(msiexec_path));
  ZL_TRY(const std::string install_line, msi_batch::line(target.path, folder));
  ZL_TRY(const std::string restore_line, msi_batch::line(restore.path, folder));
  const std::string batch = md::script(msiexec_text, removals, install_line, restore_line);
  auto powershell = tovik_update::process::windows_system_program(POWERSHELL);
  if (!powershell) return fail(std::string(md::NO_SYSTEM_ROOT));
  ZL_TRY(const std::string powershell_text, msi_batch::text(*powershell));

  tovik_update::process::ProcessCommand command(*powershell);
  // -Command takes what follows it as script text, so it has to be the last switch, with the
  // script behind it.
  command.arg("-NoProfile").arg("-NonInteractive").arg("-Command");
  command.arg(msi_batch::outer_script(powershell_text, msi_batch::encoded(batch)));
  command.flags(tovik_update::process::NO_CONSOLE_WINDOW);
  log::info(LOG_TARGET, "{}: going back to {} under one permission prompt", app.name, target.version);
  // Kept when run_to_exit fails, so that outcome answers with the NO_PERMISSION sentence; the
  // error itself goes to the log.
  std::int32_t code = md::COULD_NOT_START;
  if (auto exit = tovik_update::process::run_to_exit(command)) {
    code = static_cast<std::int32_t>(*exit);
  } else {
    log::warn(LOG_TARGET, "couldn't start PowerShell ({})", exit.error());
  }
  return outcome(app.name, target, restore, code);
}

// One msiexec at a time, for a per-user or unknown scope.
Status downgrade_direct(const TovikApp& app, const Package& target, const Package& restore,
                        const std::optional<fs::path>& folder, std::optional<MsiScope> scope) {
  if (auto removed = remove_registrations(app); !removed) {
    // With nothing removed yet the error passes through with its own kind, so a cancel stays a
    // cancel for install_at.
    if (!removed.error().removed_some) return fail(removed.error().text.kind(), removed.error().text.text());
    // From here something is gone, so a refused prompt is no longer a plain cancel: it goes into
    // the sentence as text, after the restore was tried.
    const std::string why = md::reason(removed.error().text);
    if (auto back = run_direct(restore.path, folder, scope); !back) {
      return failure(md::NOT_REMOVED_NOT_PUT_BACK, app.name, restore.version, why, md::reason(back.error()));
    }
    return failure(md::NOT_REMOVED_PUT_BACK, app.name, restore.version, why);
  }
  auto installed = run_direct(target.path, folder, scope);
  if (installed) return {};
  const std::string why = md::reason(installed.error());
  if (auto back = run_direct(restore.path, folder, scope); !back) {
    return failure(md::NOT_INSTALLED_NOT_PUT_BACK, app.name, target.version, why, restore.version,
                   md::reason(back.error()));
  }
  return failure(md::NOT_INSTALLED_PUT_BACK, app.name, target.version, why, restore.version);
}

}  // namespace

Status downgrade_msi(const TovikApp& app, const Package& target, const Package& restore,
                     const std::optional<fs::path>& folder, std::optional<MsiScope> scope, const http::Stop& stop,
                     const ProgressFn& progress) {
  // The turn is held until return, so removal, install and restore share it. The stop is given to
  // the wait for the turn and to neither road, so it doesn't break off between removal and
  // install.
  ZL_TRY([[maybe_unused]] const queue::Turn turn, INSTALLER.take(stop, progress, JobPhase::Installing{}));
  if (scope == MsiScope::PerMachine) return downgrade_elevated(app, target, restore, folder);
  return downgrade_direct(app, target, restore, folder, scope);
}

}  // namespace zelvanor_launcher_native::install::windows
