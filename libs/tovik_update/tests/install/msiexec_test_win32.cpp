// The Windows Installer for real: msiexec runs the command lines the launcher composes, and the
// scope lookup and version reader read what it wrote. On Wine, msiexec is Wine's own installer.
#include <gtest/gtest.h>

#include "tovik_update/install.hpp"
#include "tovik_update/msi_context.hpp"
#include "tovik_update/msi_migrate.hpp"
#include "tovik_update/process.hpp"
#include "tovik_update/registry.hpp"
#include "tovik_update/version_resource.hpp"
// After the project headers: windows.h defines macros that could rename their names.
#include "../platform/windows_support_win32.hpp"
#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace install = tovik_update::install::windows;
namespace msi_context = tovik_update::msi_context;
namespace reg = tovik_update::registry;
namespace process = tovik_update::process;

namespace {

const fs::path FIXTURES = WIN64_FIXTURES;
constexpr const char* CODE = "{5C1A8E02-6B3F-4D97-A2E1-0F7B9C4D6A13}";

TEST(WindowsVersionResource, TheMingwFixtureNamesItsVersion) {
  tovik_update::version_resource::FileSource source(FIXTURES / "orvo-1.1.0.exe");
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(tovik_update::version_resource::product_version(source), "1.1.0");
}

// The per-user command line (ALLUSERS=2 MSIINSTALLPERUSER=1) installs per user on Windows. Wine 8's
// installer runs every user as an administrator and does not read MSIINSTALLPERUSER, so the same
// command line gives a per-machine install there: the product code lands under the machine's
// Installer keys and not the user's. The test holds the scope lookup to where the installer
// really wrote, and says which that was.
bool registered(reg::Root root, const std::string& key) {
  auto found = reg::key_exists(root, key);
  return found && *found;
}

TEST(WindowsInstaller, InstallAndRemovalWithTheComposedCommandLinesOnWinePerUserBecomesPerMachine) {
  auto msiexec = install::msiexec();
  ASSERT_TRUE(msiexec) << msiexec.error();
  win64_test::TempDir dir("zl-msi");
  const fs::path folder = dir / L"Orvo \u00e9 test";
  auto folder_argument = tovik_update::install::msi_folder_argument(folder);
  ASSERT_TRUE(folder_argument) << folder_argument.error();
  const fs::path package = dir / "orvo-1.1.0-windows-x64.msi";
  fs::copy_file(FIXTURES / "orvo-1.1.0-windows-x64.msi", package);
  auto packed = msi_context::packed_code(CODE);
  ASSERT_TRUE(packed);
  const std::string user_key = msi_context::user_products_key(*packed);
  const std::string machine_key = msi_context::machine_products_key(*packed);
  const std::string uninstall = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + CODE;

  auto installed = process::run_to_exit(
      install::install_command(*msiexec, package, *folder_argument, tovik_update::install::MsiScope::PerUser));
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(install::explain(*installed)) << *installed;
  // The folder argument reached the installer: the files are where the launcher asked.
  EXPECT_TRUE(fs::exists(folder / "bin" / "orvo.exe"));

  const bool per_user = registered(reg::Root::CurrentUser, user_key);
  const bool per_machine = registered(reg::Root::LocalMachine64, machine_key);
  std::printf("installer registered: user products key %s, machine products key %s, Uninstall record %s\n",
              per_user ? "yes" : "no", per_machine ? "yes" : "no",
              registered(reg::Root::LocalMachine64, uninstall) ? "yes" : "no");
  if (win64_test::on_wine()) {
    EXPECT_TRUE(per_machine);
  } else {
    EXPECT_TRUE(per_user);
  }
  EXPECT_TRUE(per_user != per_machine) << "registered in both scopes";

  auto removed = process::run_to_exit(install::removal_command(*msiexec, CODE));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(install::explain(*removed)) << *removed;
  EXPECT_FALSE(registered(reg::Root::CurrentUser, user_key));
  EXPECT_FALSE(registered(reg::Root::LocalMachine64, machine_key));
  EXPECT_FALSE(registered(reg::Root::LocalMachine64, uninstall));
  std::printf("after removal the program file is %s\n", fs::exists(folder / "bin" / "orvo.exe") ? "still there" : "gone");
}

// Wine 8's powershell.exe is a stub: it logs its arguments as a FIXME and exits 0 without running
// anything, so every PowerShell road stops there on Wine. This records it and fails once a real
// PowerShell answers.
TEST(WindowsPowerShell, OnWineItIsAStubThatRunsNoCommand) {
  auto powershell = process::windows_system_program("System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  ASSERT_TRUE(powershell) << powershell.error();
  process::ProcessCommand command(*powershell);
  command.arg("-NoProfile").arg("-NonInteractive").arg("-Command").arg("Write-Output 4; exit 7");
  auto out = process::run_command(command, "PowerShell", std::chrono::seconds(60));
  auto exit = process::run_to_exit(command);
  ASSERT_TRUE(exit) << exit.error();
  if (win64_test::on_wine()) {
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "");
    EXPECT_EQ(*exit, 0);
  } else {
    EXPECT_FALSE(out) << "exit 7 is a failed run";
    EXPECT_EQ(*exit, 7);
  }
}

// The scope probe asks Windows Installer through PowerShell. On Wine the stub prints nothing, which
// the probe reads as Unknown, never as a scope it did not see; the scope lookup then refuses to
// guess (the Uninstall records count only when the probe could not run at all), so an update of a
// Windows Installer app stops on Wine with nothing changed.
TEST(WindowsInstaller, TheScopeProbeIsUnknownOnWineWhosePowerShellIsAStub) {
  auto msiexec = install::msiexec();
  ASSERT_TRUE(msiexec) << msiexec.error();
  win64_test::TempDir dir("zl-msi-probe");
  const fs::path package = dir / "orvo-1.1.0-windows-x64.msi";
  fs::copy_file(FIXTURES / "orvo-1.1.0-windows-x64.msi", package);
  auto folder_argument = tovik_update::install::msi_folder_argument(dir / "Orvo");
  ASSERT_TRUE(folder_argument) << folder_argument.error();
  auto installed = process::run_to_exit(
      install::install_command(*msiexec, package, *folder_argument, tovik_update::install::MsiScope::PerMachine));
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(install::explain(*installed)) << *installed;

  auto probed = msi_context::probe(CODE, std::chrono::seconds(60));
  ASSERT_TRUE(probed) << probed.error();
  const auto packed = msi_context::packed_code(CODE);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(registered(reg::Root::LocalMachine64, msi_context::machine_products_key(*packed)));
  auto scope = msi_context::scope_of(CODE);
  if (win64_test::on_wine()) {
    EXPECT_TRUE(probed->is<msi_context::ScopeLookup::Unknown>());
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().text(), msi_context::text::UNCONFIRMED);
  } else {
    EXPECT_EQ(*probed, msi_context::ScopeLookup(msi_context::ScopeLookup::Found{tovik_update::install::MsiScope::PerMachine}));
    ASSERT_TRUE(scope) << scope.error();
    EXPECT_EQ(*scope, tovik_update::install::MsiScope::PerMachine);
  }
  // Nothing to probe for a code that is not a braced GUID, and nothing started.
  auto not_a_code = msi_context::probe("5C1A8E02-6B3F-4D97-A2E1-0F7B9C4D6A13");
  ASSERT_TRUE(not_a_code);
  EXPECT_TRUE(not_a_code->is<msi_context::ScopeLookup::Unknown>());

  auto removed = process::run_to_exit(install::removal_command(*msiexec, CODE));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(install::explain(*removed)) << *removed;
}

}  // namespace
