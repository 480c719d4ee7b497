// The downgrade's elevated batch through the real PowerShell, composed as the per-machine road
// composes it. On Wine it stops at PowerShell itself (a stub that runs nothing).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tovik_update/install.hpp"
#include "tovik_update/process.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"
// After the project headers: windows.h defines macros that could rename their names.
#include "windows_support_win32.hpp"

namespace batch = zelvanor_launcher_native::install::msi_batch;
namespace md = zelvanor_launcher_native::install::msi_downgrade;
namespace process = tovik_update::process;

namespace {

// A removal of a product that is not installed: Windows Installer answers 1605 (unknown product),
// so a batch that really ran ends at step 1 with that code, before anything changed.
TEST(WindowsDowngradeBatch, OnWineThePowerShellStubReportsSuccessForABatchItNeverRan) {
  auto msiexec = tovik_update::install::windows::msiexec();
  ASSERT_TRUE(msiexec) << msiexec.error();
  auto msiexec_text = batch::text(*msiexec);
  ASSERT_TRUE(msiexec_text) << msiexec_text.error();
  const std::string absent = "{0B7E8C3A-1D2F-4A5B-9C6D-7E8F9A0B1C2D}";
  const std::string script = md::script(*msiexec_text, {"/x " + absent + " /passive /norestart"},
                                        "/i \"C:\\none\\absent.msi\" /passive", "/i \"C:\\none\\absent.msi\" /passive");

  auto powershell = process::windows_system_program("System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  ASSERT_TRUE(powershell) << powershell.error();
  auto powershell_text = batch::text(*powershell);
  ASSERT_TRUE(powershell_text) << powershell_text.error();
  process::ProcessCommand command(*powershell);
  command.flags(process::NO_CONSOLE_WINDOW);
  command.arg("-NoProfile").arg("-NonInteractive").arg("-Command");
  command.arg(batch::outer_script(*powershell_text, batch::encoded(script)));
  auto exit = process::run_to_exit(command);
  ASSERT_TRUE(exit) << exit.error();

  const md::Ended ended = md::ended(static_cast<std::int32_t>(*exit));
  if (win64_test::on_wine()) {
    // Wine 8: no elevation prompt, no batch, no msiexec; exit code 0, which the road would take for
    // a finished downgrade. Nothing on the machine changed.
    EXPECT_EQ(ended.kind, md::Ended::Kind::Success) << *exit;
  } else {
    EXPECT_EQ(ended.kind, md::Ended::Kind::Step) << *exit;
    EXPECT_EQ(ended.step, 1);
    EXPECT_EQ(ended.first, 1605);
  }
}

}  // namespace
