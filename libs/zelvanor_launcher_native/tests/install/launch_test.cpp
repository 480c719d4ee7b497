/*
 * Checks what launching, uninstalling and the managed-elsewhere advice tell the user, with Orvo as
 * the app and hand-built Installed values in place of detection. The launch test starts a real
 * script as a detached child and compares the environment and folder it wrote down. The uninstall
 * test puts a script in place of the Windows task list, so it decides which program seems to run,
 * and then checks that the refusals left the file, the phases and the record alone. The last test
 * covers the advice for copies that another package manager owns, along with the PATH search
 * behind part of it.
 */
#include "zelvanor_launcher_native/launch.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>
#include <winroot/kit.hpp>

#include "orvo.hpp"

namespace fs = std::filesystem;
namespace install = zelvanor_launcher_native::install;
using install::InstallOrigin;
using install::Installed;
using install::PackageKind;
using install::Record;
using base::fail;
using zelvanor_launcher_core::catalog::TovikApp;

namespace {

// Sets origin and location only. Fields such as scope, package_id and updated_elsewhere keep their
// defaults, so a test that depends on one assigns it afterwards.
Installed copy(InstallOrigin origin, std::string location) {
  Installed i;
  i.origin = origin;
  i.location = std::move(location);
  return i;
}

// Waits for a file a detached child writes.
std::string wait_for(const fs::path& file) {
  // The child creates the .done file last, so once it exists the main file is complete; waiting
  // for the main file itself could read it half written. 1000 rounds of 10 ms end the wait after
  // about 10 seconds, so a child that never finishes can't hang the test.
  for (int i = 0; i < 1000 && !fs::exists(file.string() + ".done"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testsupport::read_file(file);
}

}  // namespace

// Linux can't run the suite's PE files: the record names a script that records its environment.
TEST(Launch, TheAppGetsTheVersionsFileAndNotTheToken) {
  testsupport::TempDir dir;
  testsupport::Env env;
  // The variable is cleared first, so the value the child reports must have been set by launch()
  // and can't come from the machine running the test. XDG_DATA_HOME moves the expected path into
  // the temporary folder.
  env.set("TOVIK_VERSIONS_FILE", std::nullopt)
      .set("XDG_DATA_HOME", (dir / "local").string())
      .set("ZELVANOR_LAUNCHER_GITHUB_TOKEN", "ghp_secret")
      .set("ZL_PASSED_THROUGH", "kept as it is");
  const fs::path out = dir / "env.txt";
  // The order of the shell steps matters: env creates the file, pwd appends the working folder to
  // it, and only then does the empty .done file appear for wait_for().
  const fs::path script = dir.write("Orvo/orvo.exe", "#!/bin/sh\nenv > '" + out.string() + "'\npwd >> '" +
                                                         out.string() + "'\n: > '" + out.string() + ".done'\n");
  // Linux starts a script directly only when it has execute permission.
  fs::permissions(script, fs::perms::owner_all);

  ASSERT_TRUE(install::launch(orvo(), copy(InstallOrigin::Launcher, script.string())));
  const std::string seen = wait_for(out);
  // The version-choices file need not exist yet.
  EXPECT_THAT(seen, ::testing::HasSubstr("TOVIK_VERSIONS_FILE=" +
                                         (dir / "local" / "Quembrel" / "versions" / "versions.json").string() + "\n"));
  // The value and the name are looked for separately: a variable passed on with another value
  // would get past this check and be caught by the next one.
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("ghp_secret")));
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("ZELVANOR_LAUNCHER_GITHUB_TOKEN")));
  EXPECT_THAT(seen, ::testing::HasSubstr("ZL_PASSED_THROUGH=kept as it is\n"));
  EXPECT_THAT(seen, ::testing::HasSubstr((dir / "Orvo").string() + "\n"));  // works in its own folder
}

// The sentence depends on origin as well as location. With the bare name "Orvo", a Windows
// Installer copy is reported as registered but not found, while a launcher copy is reported as
// missing from "Orvo". A full path that no longer exists gives the same sentence for both origins.
TEST(Launch, MissingProgramsAndStartFailures) {
  testsupport::TempDir dir;
  struct Case {
    Installed installed;
    std::string expected;
  };
  const std::string gone = (dir / "Orvo" / "orvo.exe").string();
  // This file exists, so it gets past the answers for missing programs and fails only when the
  // start itself is tried.
  const fs::path not_runnable = dir.write("plain.exe", "MZ not a program here");
  const Case cases[] = {
      {copy(InstallOrigin::WindowsInstaller, "Orvo"),
       "Orvo is registered with Windows, but the launcher can't find where it put the program. Reinstall it from "
       "here."},
      {copy(InstallOrigin::WindowsInstaller, ""),
       "Orvo is registered with Windows, but the launcher can't find where it put the program. Reinstall it from "
       "here."},
      {copy(InstallOrigin::WindowsInstaller, gone), "Orvo isn't where it was installed (" + gone + ")"},
      {copy(InstallOrigin::Launcher, gone), "Orvo isn't where it was installed (" + gone + ")"},
      {copy(InstallOrigin::Launcher, "Orvo"), "Orvo isn't where it was installed (Orvo)"},
  };
  for (const auto& c : cases) EXPECT_EQ(install::launch(orvo(), c.installed), fail(c.expected)) << c.installed.location;
  auto failed = install::launch(orvo(), copy(InstallOrigin::Launcher, not_runnable.string()));
  // Must stop the test here if the launch succeeded, because error() may only be read from a
  // failed result.
  ASSERT_FALSE(failed);
  // Only the beginning is compared; the text after the parenthesis is the reason for the failed
  // start.
  EXPECT_THAT(failed.error().text(), ::testing::StartsWith("Couldn't open Orvo: couldn't start it ("));
}

// The cases share one stop, one phase list and one forget flag, so the three checks at the end
// cover all the refusals together.
TEST(Uninstall, RefusedCopiesChangeNothing) {
  winroot::Kit kit;
  // A copy counts as running only when the task list answers within its 5 seconds, and the kit's
  // own, built with the sanitizers, took longer than that to start on a loaded machine: this one
  // is a shell script, which starts at once.
  const fs::path tasklist = kit.system_root() / "System32" / "tasklist.exe";
  fs::remove(tasklist);
  // One row in the task list's CSV form: image name, process id, session name, session number,
  // memory. The image name is what makes an Orvo copy count as running.
  testsupport::write_file(tasklist, "#!/bin/sh\necho '\"orvo.exe\",\"4242\",\"Console\",\"1\",\"10,000 K\"'\n");
  fs::permissions(tasklist, fs::perms::owner_all);
  testsupport::TempDir dir;
  const fs::path program = dir.write("orvo/orvo.exe", "MZ");
  // The program is a real file, so a removal that went ahead would have something to delete. That
  // gives the final check that it still exists its meaning.
  const Record portable{"1.0.0", PackageKind::PortableZip, program, 1, {program}, false};
  const Record msi_record{"1.0.0", PackageKind::Msi, program, 1, {}, false};
  zelvanor_launcher_native::http::Stop stop;
  std::vector<install::JobPhase> phases;
  const install::ProgressFn progress = [&](const install::JobPhase& p) { phases.push_back(p); };
  const auto paths = zelvanor_launcher_native::paths::Paths::under(dir.path() / "Launcher");
  bool forgotten = false;
  // Reports success, so no refusal below can be blamed on it; the flag shows whether it was called
  // at all.
  const auto forget = [&](std::string_view) -> base::Status {
    forgotten = true;
    return {};
  };
  struct Case {
    Installed installed;
    std::optional<Record> record;
    std::string expected;
  };
  // The notepad.exe rows name a program the task list doesn't show, so they are refused for their
  // origin and not as running; the first two of them show that an MSI record doesn't change the
  // answer. ORVO.EXE in the last row still matches the listed orvo.exe, so letter case is ignored.
  const Case cases[] = {
      {copy(InstallOrigin::SystemBinary, "/usr/bin/orvo"), {},
       "Orvo was installed outside the launcher. Update or remove it the way it was installed."},
      {copy(InstallOrigin::Flatpak, "Orvo"), {}, "Flatpak can't be removed from here"},
      {copy(InstallOrigin::Deb, "/usr/bin/orvo"), {}, "Debian package can't be removed from here"},
      {copy(InstallOrigin::Rpm, "/usr/bin/orvo"), {}, "RPM package can't be removed from here"},
      {copy(InstallOrigin::ArchPackage, "/usr/bin/orvo"), {}, "Arch package can't be removed from here"},
      {copy(InstallOrigin::Launcher, "/elsewhere/notepad.exe"), msi_record, "Zelvanor Launcher can't be removed from here"},
      {copy(InstallOrigin::Launcher, "/elsewhere/notepad.exe"), {}, "Zelvanor Launcher can't be removed from here"},
      {copy(InstallOrigin::AppImage, "/elsewhere/notepad.exe"), {}, "AppImage can't be removed from here"},
      // Running: refused before anything is removed or any turn is taken.
      {copy(InstallOrigin::Launcher, program.string()), portable, "Orvo is running. Quit it, then try again."},
      {copy(InstallOrigin::WindowsInstaller, "C:\\Program Files\\Orvo\\ORVO.EXE"), {},
       "Orvo is running. Quit it, then try again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install::uninstall(orvo(), c.installed, c.record, stop, progress, paths, forget), fail(c.expected))
        << c.expected;
  }
  // A task list that can't answer doesn't let a removal start on a copy that may be running.
  testsupport::write_file(tasklist, "#!/bin/sh\necho 'ERROR: the service is busy' >&2\nexit 1\n");
  // Same copy and record as in the running case above; only the task list's answer differs. What
  // the script writes to its error output comes back inside the parentheses.
  EXPECT_EQ(install::uninstall(orvo(), copy(InstallOrigin::Launcher, program.string()), portable, stop, progress,
                               paths, forget),
            fail("Orvo may be running: Windows' task list didn't answer (ERROR: the service is busy). Quit it, then "
                 "try again."));
  // Holds after eleven refusals: ten from the table and the one with the failing task list.
  EXPECT_TRUE(fs::exists(program));
  EXPECT_TRUE(phases.empty());
  EXPECT_FALSE(forgotten);
}

// The result is an optional sentence: no value means the launcher may update the copy itself, and
// a value is the advice to show instead.
TEST(ManagedElsewhere, OnlyOtherPackageManagers) {
  EXPECT_FALSE(install::managed_elsewhere(orvo(), copy(InstallOrigin::Launcher, "x")));
  EXPECT_FALSE(install::managed_elsewhere(orvo(), copy(InstallOrigin::WindowsInstaller, "x")));
  EXPECT_EQ(install::managed_elsewhere(orvo(), copy(InstallOrigin::SystemBinary, "x")),
            "Orvo was installed outside the launcher. Update or remove it the way it was installed.");
  // The same Flatpak copy gives no advice until updated_elsewhere is set. The scope then becomes
  // the flag in the suggested command: "user" turns into --user.
  Installed flatpak = copy(InstallOrigin::Flatpak, "x");
  EXPECT_FALSE(install::managed_elsewhere(orvo(), flatpak));
  flatpak.updated_elsewhere = true;
  flatpak.scope = "user";
  EXPECT_EQ(install::managed_elsewhere(orvo(), flatpak),
            "Orvo was installed from a Flatpak repository. Update it with flatpak update --user " +
                orvo().effective_bundle_id());

  // An AUR package with neither pacman's answer nor an AUR helper on the search path.
  testsupport::TempDir dir;
  testsupport::Env env;
  fs::create_directories(dir / "bin" / "paru");  // a folder of that name is no program
  // Neither entry offers a program yet: bin holds only the folder named paru, and the folder
  // called empty hasn't been created.
  env.set("PATH", (dir / "bin").string() + ":" + (dir / "empty").string());
  Installed aur = copy(InstallOrigin::ArchPackage, "/usr/bin/orvo");
  aur.package_id = "orvo-bin";
  EXPECT_EQ(install::managed_elsewhere(orvo(), aur),
            "Orvo was installed from the AUR (orvo-bin). Update it with your AUR helper (for example: yay -S orvo-bin)");
  // The package name decides here: "orvo-bin" gets the AUR advice, while a package named after the
  // app's own bundle id gets none.
  aur.package_id = orvo().effective_bundle_id();
  EXPECT_FALSE(install::managed_elsewhere(orvo(), aur));

  // Creates the second PATH entry together with the file. PATH itself is unchanged, so which()
  // must look at the disk again on each call, and it goes on past the first entry, which has no
  // yay.
  const fs::path yay = dir.write("empty/yay", "");
  EXPECT_EQ(install::which("yay"), yay);
  EXPECT_FALSE(install::which("paru"));
  // The yay file is still on disk, so finding nothing shows that which() has no other place to
  // search once PATH is gone.
  env.set("PATH", std::nullopt);
  EXPECT_FALSE(install::which("yay"));
}
