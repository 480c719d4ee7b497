// The Windows Installer for real: msiexec runs the command lines the launcher composes, and the
// scope lookup and version reader read what it wrote. On Wine, msiexec is Wine's own installer.
#include <gtest/gtest.h>

#include "tovik_update/install.hpp"
#include "tovik_update/msi_context.hpp"
#include "tovik_update/process.hpp"
#include "tovik_update/registry.hpp"
#include "tovik_update/version_resource.hpp"
// After the project headers: windows.h defines macros (CREATE_NO_WINDOW) that they name.
#include "../platform/windows_support_win32.hpp"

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

}  // namespace
