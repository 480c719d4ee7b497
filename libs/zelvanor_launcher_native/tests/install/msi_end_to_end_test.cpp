// A real package through the whole Windows Installer road: run_msi starts the msiexec stand-in,
// which installs the wixl-built package's files and registrations; detection, the scope lookup and
// the removal then see what a real install leaves.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "tovik_update/detect.hpp"
#include "orvo.hpp"
#include "tovik_update/registry.hpp"
#include "winroot/command_line.hpp"
#include "winroot/kit.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/install.hpp"
#include "zelvanor_launcher_native/msi_context.hpp"

namespace fs = std::filesystem;
namespace install = zelvanor_launcher_native::install;
namespace detect = zelvanor_launcher_native::detect;
namespace msi_context = zelvanor_launcher_native::msi_context;
namespace registry = tovik_update::registry;
using install::MsiScope;
using msi_context::ScopeLookup;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::protocol::JobPhase;

namespace {

// These must equal the product codes inside the two fixture packages, because the tests compare
// them with what the installs register.
constexpr const char* ORVO_X64 = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";  // 2.1.0, 64-bit
constexpr const char* ORVO_X86 = "{3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05}";  // 2.0.0, 32-bit

class MsiRoad : public testing::Test {
 protected:
  void SetUp() override {
    registry::set_location(std::nullopt);  // share the kit's store with the stand-ins
    folders_ = kit_.use_program_folders();
    // The space, the apostrophe and the non-ASCII letter are in the path of every package these
    // tests install, so each run also checks that such a path survives the command line.
    downloads_ = kit_.dir() / "Zoë's downloads";
    fs::create_directories(downloads_);
    for (const char* name : {"orvo-2.1.0-x64.msi", "orvo-2.0.0-x86.msi"}) {
      // Copied because the installer writes its log beside the package, which would otherwise land
      // among the shared fixtures.
      fs::copy_file(winroot::Kit::fixture(name), downloads_ / name);
    }
  }

  // Every key and value the registry stand-in holds, as one text per value.
  std::vector<std::string> registry_values() const {
    // Walks each root with a list of keys still to visit instead of recursion. The result has one
    // text per value, in the form root\key:name; a key without values adds nothing. A key that
    // can't be read counts as having no values and no subkeys.
    std::vector<std::string> out;
    for (registry::Root root : {registry::Root::CurrentUser, registry::Root::LocalMachine64,
                                registry::Root::LocalMachine32, registry::Root::ClassesRoot}) {
      // The empty key stands for the root itself.
      std::vector<std::string> pending = {""};
      while (!pending.empty()) {
        // Taken as a copy, because the element it comes from is removed on the next line.
        std::string key = pending.back();
        pending.pop_back();
        for (const auto& name : registry::value_names(root, key).value_or(std::vector<std::string>{})) {
          out.push_back(std::string(registry::root_name(root)) + "\\" + key + ":" + name);
        }
        for (const auto& sub : registry::subkeys(root, key).value_or(std::vector<std::string>{})) {
          // A key directly below the root gets no leading backslash: "Software" first, then
          // "Software\Zelvanor".
          pending.push_back(key.empty() ? sub : key + "\\" + sub);
        }
      }
    }
    return out;
  }

  // Folders are left out, so empty ones that remain after a removal don't count as leftovers. The
  // starting folder itself must exist, or the iterator throws.
  static std::vector<fs::path> files_under(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_directory()) out.push_back(e.path());
    }
    return out;
  }

  winroot::Kit kit_;
  winroot::Kit::ProgramFolders folders_;
  fs::path downloads_;
  tovik_update::http::Stop stop_;
};

}  // namespace

// Both scopes go through the full round in the same kit: install, detection, scope lookup,
// removal. The second round therefore also depends on the first having left nothing behind.
TEST_F(MsiRoad, PerUserAndPerMachineInstallsAreFoundScopedAndRemoved) {
  struct Case {
    MsiScope scope;
    fs::path installed;  // where the package's Program Files folder lands in that scope
    registry::Root view;
    ScopeLookup lookup;
  } cases[] = {
      {MsiScope::PerUser, folders_.local_app_data / "Programs" / "Zelvanor" / "Orvo", registry::Root::CurrentUser,
       ScopeLookup::Found{MsiScope::PerUser}},
      {MsiScope::PerMachine, folders_.program_files / "Zelvanor" / "Orvo", registry::Root::LocalMachine64,
       ScopeLookup::Found{MsiScope::PerMachine}},
  };
  for (const Case& c : cases) {
    // Adds the scope to each failure message, since both rounds run the same lines.
    SCOPED_TRACE(std::string(install::scope_name(c.scope)));
    std::vector<JobPhase> phases;
    // No folder is given, so the package's own default applies and the scope alone decides where
    // the files land.
    auto installed = install::windows::run_msi(downloads_ / "orvo-2.1.0-x64.msi", std::nullopt, c.scope, stop_,
                                               [&](const JobPhase& p) { phases.push_back(p); });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(phases.empty());  // a free turn is taken without a report
    const fs::path exe = c.installed / "bin" / "orvo.exe";
    ASSERT_TRUE(fs::exists(exe));
    EXPECT_TRUE(fs::exists(downloads_ / "orvo-2.1.0-x64.log"));  // the log lies beside the package

    auto regs = detect::windows::msi_installs(orvo());
    // The next lines read the first element, so any other count has to end the test here.
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].product_code, ORVO_X64);
    EXPECT_EQ(regs[0].scope, c.scope);
    EXPECT_EQ(regs[0].version, zelvanor_launcher_core::version::parse("2.1.0"));
    // InstallLocation holds no orvo.exe (it is in bin\): found through App Paths, quotes dropped.
    EXPECT_EQ(regs[0].exe, exe);

    // The empty map means the launcher has no records of its own, so the copy can only be found
    // through what the installer registered.
    auto found = detect::detect(orvo(), std::map<std::string, detect::Recorded>{});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->location, exe.string());
    EXPECT_EQ(found->version, regs[0].version);
    EXPECT_EQ(found->package_id, ORVO_X64);
    EXPECT_EQ(found->origin, zelvanor_launcher_core::status::InstallOrigin::WindowsInstaller);
    // The version is also read from the executable, and must agree with the one in the
    // registration.
    EXPECT_EQ(detect::windows::executable_version(exe), regs[0].version);
    EXPECT_EQ(detect::windows::record_scope(orvo(), ORVO_X64), c.scope);
    EXPECT_TRUE(detect::windows::location_is_in_record_scope(orvo(), ORVO_X64, exe.string()));
    // The launcher's lookup and the shared library's probe are asked the same question and must
    // give the same answer.
    EXPECT_EQ(msi_context::lookup(ORVO_X64), c.lookup);
    EXPECT_EQ(tovik_update::msi_context::probe(ORVO_X64), c.lookup);

    phases.clear();
    // Only the app is passed: the product code to remove comes from the registrations that are
    // found.
    auto removed = install::windows::uninstall_msi(orvo(), stop_, [&](const JobPhase& p) { phases.push_back(p); });
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(phases.empty());
    EXPECT_TRUE(detect::windows::msi_installs(orvo()).empty());
    EXPECT_EQ(detect::detect(orvo(), std::map<std::string, detect::Recorded>{}), std::nullopt);
    EXPECT_EQ(msi_context::lookup(ORVO_X64), ScopeLookup{ScopeLookup::Unknown{}});
    // Stronger than the detection checks above: no value may remain in any of the roots, including
    // ones that detection doesn't look at.
    EXPECT_EQ(registry_values(), std::vector<std::string>{});
    // Both places are searched in both rounds, so files that landed in the other scope's folder
    // would show up as well.
    EXPECT_EQ(files_under(kit_.dir() / "Users"), std::vector<fs::path>{});
    EXPECT_EQ(files_under(folders_.program_files), std::vector<fs::path>{});
  }
  // What msiexec was told: the canonical package, its log, then the scope properties, read back from
  // the one command line the way msiexec reads it.
  auto calls = kit_.calls();
  // The calls come in the order install, removal, install, removal, so the even indexes below are
  // installs and the odd ones removals.
  std::vector<std::string> installs;
  for (const auto& call : calls) {
    if (call.program == "msiexec.exe" && !call.command_line.empty()) installs.push_back(call.command_line);
  }
  ASSERT_EQ(installs.size(), 4u);  // two installs, two removals
  // run_msi passes the resolved path, so the expected one is resolved too; a temporary folder
  // reached through a link would otherwise not match.
  const std::string pkg = fs::canonical(downloads_ / "orvo-2.1.0-x64.msi").string();
  // The log name is the package path with its last three letters replaced: orvo-2.1.0-x64.msi
  // becomes orvo-2.1.0-x64.log. For a per-user install the two properties belong together:
  // ALLUSERS=2 leaves the scope open and MSIINSTALLPERUSER=1 settles it.
  EXPECT_EQ(winroot::standin::msiexec_arguments(installs[0]),
            (std::vector<std::string>{"/i", pkg, "/passive", "/norestart", "/l*v",
                                      pkg.substr(0, pkg.size() - 3) + "log", "ALLUSERS=2", "MSIINSTALLPERUSER=1"}));
  // A removal gets neither a log nor scope properties, only the product code.
  EXPECT_EQ(winroot::standin::msiexec_arguments(installs[1]),
            (std::vector<std::string>{"/x", ORVO_X64, "/passive", "/norestart"}));
  // A per-machine install ends with ALLUSERS=1 alone, with no MSIINSTALLPERUSER after it.
  EXPECT_EQ(winroot::standin::msiexec_arguments(installs[2]).back(), "ALLUSERS=1");
}

// If the folder were split at a space or its letters changed on the way, the files would land
// elsewhere and the checks on the disk, on detection and on the registered text would fail.
TEST_F(MsiRoad, InstallFolderWithSpacesAndNonAsciiReachesMsiexecWhole) {
  const fs::path folder = kit_.dir() / "Zoë Müller" / "Apps Orvo";
  ASSERT_TRUE(install::windows::run_msi(downloads_ / "orvo-2.1.0-x64.msi", folder, MsiScope::PerUser, stop_, {}));
  EXPECT_TRUE(fs::exists(folder / "bin" / "orvo.exe"));
  auto regs = detect::windows::msi_installs(orvo());
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].exe, folder / "bin" / "orvo.exe");
  // Reads the stored text directly: InstallLocation must be the requested folder exactly, without
  // quotes or a trailing separator.
  EXPECT_EQ(tovik_update::detect::text_value(registry::Root::CurrentUser,
                                             std::string(tovik_update::detect::UNINSTALL_KEY) + "\\" + ORVO_X64,
                                             "InstallLocation"),
            folder.string());
}

TEST_F(MsiRoad, TwoRegistrationsNewestFirstAndBothRemoved) {
  // The older version goes in first, so finding 2.1.0 at the front below shows that the list is
  // sorted by version and not by order of installation.
  auto x86 = install::windows::run_msi(downloads_ / "orvo-2.0.0-x86.msi", std::nullopt, MsiScope::PerMachine, stop_, {});
  ASSERT_TRUE(x86) << x86.error();
  ASSERT_TRUE(install::windows::run_msi(downloads_ / "orvo-2.1.0-x64.msi", std::nullopt, MsiScope::PerUser, stop_, {}));
  auto regs = detect::windows::msi_installs(orvo());
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].product_code, ORVO_X64);
  EXPECT_EQ(regs[0].scope, MsiScope::PerUser);
  EXPECT_EQ(regs[1].product_code, ORVO_X86);  // the 32-bit package registers in the 32-bit view
  EXPECT_EQ(regs[1].scope, MsiScope::PerMachine);
  // A 32-bit package lands in the separate x86 program folder, and its executable must be found
  // there.
  EXPECT_EQ(regs[1].exe, folders_.program_files_x86 / "Zelvanor" / "Orvo" / "bin" / "orvo.exe");
  EXPECT_EQ(detect::windows::record_scope(orvo(), ORVO_X86), MsiScope::PerMachine);

  // Of the two registrations only the per-machine one yields a command; the per-user one is left
  // out because it needs no administrator. The text holds msiexec's arguments without the program
  // name.
  auto removals = install::msi_downgrade::elevated_removals(regs);
  ASSERT_TRUE(removals);
  EXPECT_EQ(*removals, std::vector<std::string>{std::string("/x ") + ORVO_X86 + " /passive /norestart"});

  // One call removes both registrations, although they differ in scope and in registry view.
  ASSERT_TRUE(install::windows::uninstall_msi(orvo(), stop_, {}));
  EXPECT_TRUE(detect::windows::msi_installs(orvo()).empty());
  EXPECT_EQ(registry_values(), std::vector<std::string>{});
}

// One product for the account (managed by an administrator) and for the machine at once: both
// lookups say so instead of choosing, and the uninstall records disagree on a scope.
TEST_F(MsiRoad, ManagedForTheAccountAndInstalledForTheMachine) {
  // Must be switched on before the first install, so that the account's copy is registered as
  // managed.
  kit_.msiexec_managed(true);
  const fs::path pkg = downloads_ / "orvo-2.1.0-x64.msi";
  // This copy gets a folder of its own while the next goes to the default one, so the same product
  // is present twice without sharing files.
  ASSERT_TRUE(install::windows::run_msi(pkg, kit_.dir() / "mine", MsiScope::PerUser, stop_, {}));
  // A managed registration alone still counts as per-user. Only the machine's registration, added
  // next, turns the answer into Both.
  EXPECT_EQ(msi_context::lookup(ORVO_X64), ScopeLookup{ScopeLookup::Found{MsiScope::PerUser}});
  ASSERT_TRUE(install::windows::run_msi(pkg, std::nullopt, MsiScope::PerMachine, stop_, {}));
  EXPECT_EQ(msi_context::lookup(ORVO_X64), ScopeLookup{ScopeLookup::Both{}});
  EXPECT_EQ(tovik_update::msi_context::probe(ORVO_X64), ScopeLookup{ScopeLookup::Both{}});
  // The records name two different scopes, so no value is returned instead of either one.
  EXPECT_EQ(detect::windows::record_scope(orvo(), ORVO_X64), std::nullopt);
}
