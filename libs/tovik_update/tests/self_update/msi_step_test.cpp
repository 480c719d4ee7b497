// The Windows Installer road: the decision on Windows paths, the decision on the registry and
// PowerShell stand-ins, the msiexec runs and the migration through the msiexec stand-in with a
// real wixl-built launcher package, and the update helper carrying the step out end to end.
#include "tovik_update/msi_step.hpp"

#include <gtest/gtest.h>

#include "launcher_app.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_update/detect.hpp"
#include "testserver/testserver.hpp"
#include "tovik_update/helper.hpp"
#include "tovik_update/update.hpp"
#include "tovik_update/registry.hpp"
#include "tovik_update/sha256.hpp"
#include "winroot/kit.hpp"
#include "base/log.hpp"
#include "zl_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace su = tovik_update::self_update;
namespace mm = tovik_update::msi_migrate;
namespace registry = tovik_update::registry;
namespace iw = tovik_update::install::windows;
using mm::Step;
using tovik_update::install::MsiScope;
using base::Status;

constexpr const char* CODE = "{3F8B1D62-7C4E-4A09-B2D5-6E1A9C0F7B38}";  // the 0.14.0 fixture's
// Names a second uninstall record, which makes the launcher's registration ambiguous.
constexpr const char* CODE_NEW = "{C6E92A14-5D3B-4F70-9A8C-2B7E1D4F6A95}";

// Turns a step into one line of text so that the tables can compare it with a string. Both folders
// of a migration go through normal, so expected texts use lower case and backslashes. A Step holds
// one of the two kinds, which is why the second lookup is dereferenced without a check.
std::string shown(const Step& s) {
  if (const auto* r = s.get_if<Step::Reinstall>()) {
    std::string out = "reinstall";
    for (const auto& a : r->args) out += " " + a;
    return out;
  }
  const auto& m = *s.get_if<Step::Migrate>();
  return "migrate " + m.product_code + " " + mm::normal(m.to) + " <- " + mm::normal(m.from);
}

// UPDATE_FIXTURES is a macro set by the build, so the packages are found whatever the working
// folder is.
fs::path fixture(std::string_view name) { return fs::path(UPDATE_FIXTURES) / name; }

std::string digest_of_file(const fs::path& p) {
  tovik_update::sha256::Hasher h;
  h.update(testsupport::read_file(p));
  return h.finish_hex();
}

TEST(MsiMigrate, NormalForm) {
  // Slashes become backslashes, trailing separators go and letters become lower case. A path of
  // separators alone ends up empty.
  EXPECT_EQ(mm::normal("C:/Users/Me\\Tools//"), "c:\\users\\me\\tools");
  EXPECT_EQ(mm::normal("\\\\/"), "");
  // Only ASCII letters change case: Ë stays as it is. The decision table below depends on this for
  // its Zoë rows.
  EXPECT_EQ(mm::normal("D:\\ZOË\\x"), "d:\\zoË\\x");
}

TEST(MsiMigrate, DecisionTable) {
  // The first list holds the folders that belong to the user, the second the default folders of a
  // per-user install. A copy in a default folder moves to Program Files; one elsewhere under a
  // user folder stays per-user.
  const mm::Profile profile{{"C:\\Users\\me", "C:\\Users\\me\\AppData\\Local", "C:\\Users\\Zoë"},
                            {"C:\\Users\\me\\AppData\\Local\\Programs\\Quembrel\\Zelvanor Launcher",
                             "C:\\Users\\me\\AppData\\Local\\Programs\\Zelvanor Launcher"}};
  const std::optional<fs::path> pf = fs::path("C:\\Program Files");
  const mm::Product user{CODE, MsiScope::PerUser};
  const std::string migrate = std::string("migrate ") + CODE + " ";
  // Without a product the step is a plain reinstall, and a per-machine product is reinstalled with
  // ALLUSERS=1. A per-user product outside the user's folders migrates in place, so both sides of
  // the arrow are equal. Without Program Files a default-folder copy has nowhere to move and is
  // reinstalled for the account. Folders match by whole components, so C:\Users\me2 isn't inside
  // C:\Users\me, and ZOË doesn't match Zoë because of the ASCII-only case rule.
  struct Case {
    std::optional<mm::Product> product;
    const char* folder;
    std::optional<fs::path> program_files;
    std::string expected;
  } cases[] = {
      {std::nullopt, "C:\\Users\\me\\AppData\\Local\\Programs\\Zelvanor Launcher", pf, "reinstall"},
      {mm::Product{CODE, MsiScope::PerMachine}, "C:\\Program Files\\Quembrel\\Zelvanor Launcher", pf,
       "reinstall ALLUSERS=1"},
      {user, "C:\\Users\\me\\AppData\\Local\\Programs\\Quembrel\\Zelvanor Launcher", pf,
       migrate + "c:\\program files\\quembrel\\zelvanor launcher <- "
                 "c:\\users\\me\\appdata\\local\\programs\\quembrel\\zelvanor launcher"},
      {user, "c:/users/ME/appdata/local/programs/zelvanor launcher/", pf,
       migrate + "c:\\program files\\quembrel\\zelvanor launcher <- c:\\users\\me\\appdata\\local\\programs\\zelvanor launcher"},
      {user, "C:\\Users\\me\\AppData\\Local\\Programs\\Zelvanor Launcher", std::nullopt,
       "reinstall ALLUSERS=2 MSIINSTALLPERUSER=1"},
      {user, "D:\\Tools\\Launcher", pf, migrate + "d:\\tools\\launcher <- d:\\tools\\launcher"},
      {user, "C:\\Users\\me\\Tools\\Launcher", pf, "reinstall ALLUSERS=2 MSIINSTALLPERUSER=1"},
      {user, "C:\\Users\\me", pf, "reinstall ALLUSERS=2 MSIINSTALLPERUSER=1"},
      {user, "C:\\Users\\me2\\x", pf, migrate + "c:\\users\\me2\\x <- c:\\users\\me2\\x"},
      {user, "C:\\USERS\\zoë\\x", pf, "reinstall ALLUSERS=2 MSIINSTALLPERUSER=1"},
      {user, "C:\\Users\\ZOË\\x", pf, migrate + "c:\\users\\zoË\\x <- c:\\users\\zoË\\x"},
  };
  // The folder is the message on failure because it tells most rows apart where the product is the
  // same.
  for (const auto& c : cases) {
    EXPECT_EQ(shown(mm::windows::step(c.product, c.folder, profile, c.program_files, "Zelvanor Launcher")), c.expected)
        << c.folder;
  }
  // An empty profile folder holds nothing.
  EXPECT_EQ(shown(mm::windows::step(user, "D:\\x", mm::Profile{{"\\"}, {}}, pf, "Zelvanor Launcher")),
            migrate + "d:\\x <- d:\\x");
}

TEST(MsiMigrate, CommandLines) {
  namespace process = tovik_update::process;
  // The package path is quoted for its space, and the log takes the package's name with .log in
  // place of .msi. INSTALLFOLDER arrives already quoted around its value and must go through
  // untouched: quoting the whole argument again would change what msiexec reads.
  EXPECT_EQ(process::windows_command_line(iw::reinstall_command("C:\\Windows\\System32\\msiexec.exe", "C:\\d\\l 1.msi",
                                                                mm::PER_USER_ARGS, "INSTALLFOLDER=\"C:\\a b\"")),
            "\"C:\\Windows\\System32\\msiexec.exe\" /i \"C:\\d\\l 1.msi\" /passive /norestart /l*v \"C:\\d\\l 1.log\" "
            "ALLUSERS=2 MSIINSTALLPERUSER=1 INSTALLFOLDER=\"C:\\a b\"");
  // The product code and a log path without spaces stay unquoted, while the program is quoted even
  // though it has no space.
  EXPECT_EQ(process::windows_command_line(
                iw::remove_product_command("C:\\Windows\\System32\\msiexec.exe", CODE, "C:\\d\\l.remove.log")),
            std::string("\"C:\\Windows\\System32\\msiexec.exe\" /x ") + CODE + " /passive /norestart /l*v C:\\d\\l.remove.log");
  // The ending replaces .msi, so each stage of a migration can keep a log of its own beside the
  // package.
  EXPECT_EQ(mm::log_beside("/d/x.msi", mm::EVERYONE_LOG), fs::path("/d/x.everyone.log"));
}

// The stand-in Windows folder with the user's folders inside it and the launcher's registrations
// written straight into the registry stand-in.
struct Machine {
  winroot::Kit kit;
  testsupport::Env env;
  winroot::Kit::ProgramFolders folders;

  Machine() {
    registry::set_location(std::nullopt);
    folders = kit.use_program_folders();
    // USERPROFILE and APPDATA start without a value, so each case decides whether a folder lies in
    // the profile. One case below sets USERPROFILE for this purpose.
    env.set("XDG_DATA_HOME", folders.local_app_data.string()).set("USERPROFILE", std::nullopt).set("APPDATA", std::nullopt);
  }
  // Creates the file as well as its folder, because the table later resolves the folder with
  // canonical, which fails on a path that doesn't exist.
  fs::path copy_in(const fs::path& folder) const {
    fs::create_directories(folder);
    const fs::path exe = folder / "zelvanor-launcher.exe";
    testsupport::write_file(exe, "launcher");
    return exe;
  }
  // Writes the key's default value, the one with the empty name, as a quoted path. ASSERT_TRUE
  // needs a void function and leaves this one alone on failure; the calling test goes on.
  static void app_path(registry::Root view, const fs::path& exe) {
    ASSERT_TRUE(registry::write(view, std::string(tovik_update::detect::APP_PATHS_KEY) + "\\zelvanor-launcher.exe", "",
                                registry::sz("\"" + exe.string() + "\"")));
  }
  // The product code is the name of the key, not a value in it. Writing the same code under two
  // roots therefore gives two records of one product.
  static void uninstall_record(registry::Root view, const std::string& code) {
    const std::string key = std::string(tovik_update::detect::UNINSTALL_KEY) + "\\" + code;
    ASSERT_TRUE(registry::write(view, key, "DisplayName", registry::sz("Zelvanor Launcher")));
    ASSERT_TRUE(registry::write(view, key, "Publisher", registry::sz("Dovrane LLC")));
  }
  fs::path family_folder() const { return folders.local_app_data / "Programs" / "Quembrel" / "Zelvanor Launcher"; }
  std::size_t powershell_calls() const {
    std::size_t n = 0;
    // Each comparison adds 0 or 1 to the count.
    for (const auto& c : kit.calls()) n += c.program == "powershell.exe";
    return n;
  }
};

// Each case builds its own registry and probe answers, then compares the chosen step or the
// refusal. App Paths shows where the launcher is registered, the uninstall record gives the
// product code, and the PowerShell probe confirms the context of that code. Refusals based on the
// registry alone must come before the probe runs.
TEST(MsiStep, RegistrationsAndProbeDecide) {
  using registry::Root;
  // The common start of both migration texts. The folders after it depend on the temporary
  // directory, so the loop below replaces the whole text with a short label.
  const std::string pf = std::string("migrate ") + CODE + " ";
  struct Case {
    std::string name;
    std::function<fs::path(Machine&)> arrange;
    std::string expected;  // a step, or the refusal's text
    // Says whether PowerShell must have been called. Cases settled by the registry or the folder
    // alone set it to false.
    bool probed = true;
  } cases[] = {
      {"not registered", [](Machine& m) { return m.copy_in(m.kit.dir() / "Tools"); },
       "Zelvanor Launcher isn't registered with the Windows Installer", false},
      {"registered for the account and the machine",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         // The same executable is listed for the machine and for the account, so the scope can't
         // be told and the step is refused without a probe.
         m.app_path(Root::LocalMachine64, exe);
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         return exe;
       },
       std::string(su::text::REGISTERED_BOTH), false},
      {"listed twice",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         m.app_path(Root::CurrentUser, exe);
         // One App Paths entry but two uninstall records with different codes: there is no single
         // product to reinstall or remove.
         m.uninstall_record(Root::CurrentUser, CODE);
         m.uninstall_record(Root::LocalMachine64, CODE_NEW);
         return exe;
       },
       std::string(su::text::NOT_ONE_REGISTRATION), false},
      {"a code without braces",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         m.app_path(Root::CurrentUser, exe);
         // Cuts the braces off the 38-character code, leaving 36 characters. Such a key doesn't
         // count as a product code, so no registration is found.
         m.uninstall_record(Root::CurrentUser, std::string(CODE).substr(1, 36));
         return exe;
       },
       std::string(su::text::NOT_ONE_REGISTRATION), false},
      {"the probe says per-machine for a per-user copy",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         // Context 4 is the machine's, while the registry lists the copy for the account. The two
         // contradict each other and the step is refused.
         m.kit.scope_contexts(CODE, {4});
         return exe;
       },
       std::string(su::text::OTHER_ACCOUNT_SETTING)},
      {"the probe finds no context",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         // The probe runs but reports no context for the code, which isn't taken as agreement with
         // the registry.
         m.kit.scope_contexts(CODE, {});
         return exe;
       },
       std::string(tovik_update::msi_context::text::UNCONFIRMED)},
      {"the probe finds both contexts",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         // The product is present both for the account and for the machine, so neither set of
         // installer arguments would fit.
         m.kit.scope_contexts(CODE, {2, 4});
         return exe;
       },
       std::string(tovik_update::msi_context::text::BOTH_CONTEXTS)},
      {"no probe, uninstall records in both machine views",
       [](Machine& m) {
         auto exe = m.copy_in(m.folders.program_files / "Quembrel" / "Zelvanor Launcher");
         m.app_path(Root::LocalMachine64, exe);
         m.uninstall_record(Root::LocalMachine64, CODE);
         m.uninstall_record(Root::LocalMachine32, CODE);
         // The probe fails with exit code 1, so the uninstall records have to decide. Both are
         // machine views of the same code and count as one per-machine product.
         m.kit.answer("powershell.exe", {std::nullopt, std::string("no COM here"), 1});
         return exe;
       },
       "reinstall ALLUSERS=1"},
      {"no probe, uninstall records for the machine and the account",
       [](Machine& m) {
         auto exe = m.copy_in(m.folders.program_files / "Quembrel" / "Zelvanor Launcher");
         m.app_path(Root::LocalMachine64, exe);
         m.uninstall_record(Root::LocalMachine64, CODE);
         // Again the probe fails, but now the records disagree about the scope, so nothing can
         // stand in for its answer.
         m.uninstall_record(Root::CurrentUser, CODE);
         m.kit.answer("powershell.exe", {std::nullopt, std::string("no COM here"), 1});
         return exe;
       },
       std::string(tovik_update::msi_context::text::UNCONFIRMED)},
      {"the app's own per-user folder", [](Machine& m) {
         // This default folder needs no registration: the copy is reinstalled with no scope
         // arguments, and neither the registry nor the probe is needed for that.
         return m.copy_in(m.folders.local_app_data / "Programs" / "Zelvanor Launcher");
       },
       "reinstall", false},
      {"per-user in the family folder migrates",
       [](Machine& m) {
         auto exe = m.copy_in(m.family_folder());
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         m.kit.scope_contexts(CODE, {2});
         return exe;
       },
       "migrate to Program Files"},
      {"per-user in the family folder without ProgramFiles",
       [](Machine& m) {
         auto exe = m.copy_in(m.family_folder());
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         // Context 1 counts as per-user just as 2 does in the other cases.
         m.kit.scope_contexts(CODE, {1});
         // A relative path isn't usable as the Program Files folder, so the copy can't move there
         // and is updated for the account where it is.
         m.env.set("ProgramFiles", "Program Files");
         return exe;
       },
       "reinstall ALLUSERS=2 MSIINSTALLPERUSER=1"},
      {"per-user inside the profile",
       [](Machine& m) {
         // Puts the Tools folder inside the profile. Without this line the same arrangement would
         // migrate in place, as the last case shows.
         m.env.set("USERPROFILE", (m.kit.dir() / "home").string());
         auto exe = m.copy_in(m.kit.dir() / "home" / "Tools");
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         m.kit.scope_contexts(CODE, {2});
         return exe;
       },
       "reinstall ALLUSERS=2 MSIINSTALLPERUSER=1"},
      {"per-user outside the profile migrates in place",
       [](Machine& m) {
         auto exe = m.copy_in(m.kit.dir() / "Tools");
         m.app_path(Root::CurrentUser, exe);
         m.uninstall_record(Root::CurrentUser, CODE);
         m.kit.scope_contexts(CODE, {2});
         return exe;
       },
       "migrate in place"},
  };
  // A new Machine for each case keeps registry entries, scripted answers and recorded calls from
  // leaking into the next one.
  for (auto& c : cases) {
    Machine m;
    const fs::path exe = c.arrange(m);
    // Starts after the arrangement, so the captured records come from the decision alone.
    base::log::Capture logs;
    auto step = su::msi_step(APP, exe);
    std::string got = step ? shown(*step) : step.error().text();
    // The step's source folder is compared in its resolved form, since the temporary directory may
    // be reached through a link.
    const std::string folder = mm::normal(fs::canonical(exe.parent_path()));
    // The target is Program Files in the first form and the copy's own folder in the second. Any
    // other text is left as it is and shows up whole in the failure message.
    if (got == pf + mm::normal(m.folders.program_files / "Quembrel" / "Zelvanor Launcher") + " <- " + folder) {
      got = "migrate to Program Files";
    } else if (got == pf + folder + " <- " + folder) {
      got = "migrate in place";
    }
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(m.powershell_calls() > 0, c.probed) << c.name;
    // Falling back on the uninstall records must leave a trace in the log, because the scope was
    // then not confirmed by the probe.
    if (c.name == "no probe, uninstall records in both machine views") {
      bool kept = false;
      for (const auto& r : logs.records()) {
        kept = kept || (r.target == "tovik_update::msi_context" &&
                        r.message == std::string(CODE) + ": keeping the PerMachine context of its uninstall record");
      }
      EXPECT_TRUE(kept);
    }
  }
}

// A launcher installed by the msiexec stand-in from the 0.14.0 package, and the 0.15.0 package in
// the downloads folder of its cache, as the preparation leaves it.
struct Installed : Machine {
  // The Machine base is constructed before these members, so folders is already filled when the
  // paths are built from it.
  fs::path cache = folders.local_app_data / "Zelvanor Launcher";
  fs::path data = cache;
  fs::path package = cache / "downloads" / "zelvanor-launcher-0.15.0-windows-x64.msi";
  fs::path self = cache / "launcher-update-helper" / "zelvanor-launcher";
  fs::path old_exe;
  std::vector<fs::path> started;
  su::HelperSetup setup;

  explicit Installed(MsiScope scope) {
    const fs::path old_package = kit.dir() / "zelvanor-launcher-0.14.0-windows-x64.msi";
    // The package is copied out of the fixtures first, because the installer run writes its log
    // beside the package.
    fs::copy_file(fixture("zelvanor-launcher-0.14.0-windows-x64.msi"), old_package);
    // This is a first msiexec run, made before a test queues any outcome. Counts of runs in the
    // tests below therefore include it. A constructor can't use ASSERT, so the checks here are
    // EXPECT.
    auto installed = iw::reinstall(old_package, scope == MsiScope::PerUser ? mm::PER_USER_ARGS : mm::PER_MACHINE_ARGS,
                                   std::nullopt);
    EXPECT_TRUE(installed) << installed.error();
    old_exe = (scope == MsiScope::PerUser ? family_folder() : folders.program_files / "Quembrel" / "Zelvanor Launcher") /
              "zelvanor-launcher.exe";
    EXPECT_EQ(testsupport::read_file(old_exe), "zelvanor-launcher 0.14.0\n");
    fs::create_directories(package.parent_path());
    fs::copy_file(fixture("zelvanor-launcher-0.15.0-windows-x64.msi"), package);
    fs::create_directories(self.parent_path());
    fs::copy_file(old_exe, self);
    // Planted as if the update had been announced; success must keep it and a failure must remove
    // it.
    testsupport::write_file(data / "self-update.txt", "v0.15.0\n1\n");
    // Three digests are trusted: the old launcher, which also covers its helper copy, the new
    // package, and the launcher that the package installs.
    testsupport::write_file(kit.dir() / "trusted", digest_of_file(old_exe) + "\n" + digest_of_file(package) + "\n" +
                                                       digest_of_file(fixture("zelvanor-launcher-0.15.0.exe")) + "\n");
    setup.self = self;
    setup.wait = std::chrono::milliseconds(50);
    setup.verify = tovik_update::authenticode::listed_verifier(kit.dir() / "trusted");
    // The function holds a pointer to this object, so an Installed must stay where it was built.
    setup.start = [this](tovik_update::process::ProcessCommand c) -> Status {
      started.push_back(c.program);
      return {};
    };
  }
  // An empty optional would mean a normal start; otherwise the status tells whether the update
  // succeeded. GONE lets the helper go on without waiting for an old launcher to end.
  std::optional<Status> finish() {
    return su::finish(APP, {"--finish-update", std::to_string(GONE), old_exe.string(), "msi", package.string()}, setup);
  }
  std::string failure() const { return testsupport::read_file(data / "logs" / "self-update-error.txt"); }
  fs::path log(std::string_view ext) const { return mm::log_beside(package, ext); }
  std::vector<std::string> msiexec_runs() const {
    std::vector<std::string> out;
    for (const auto& c : kit.calls()) {
      if (c.program == "msiexec.exe") out.push_back(c.command_line);
    }
    return out;
  }
};

TEST(MsiHelper, PerMachineCopyIsReinstalledForEveryone) {
  Installed m(MsiScope::PerMachine);
  auto r = m.finish();
  ASSERT_TRUE(r && *r) << (r ? r->error() : "normal start");
  EXPECT_EQ(testsupport::read_file(m.old_exe), "zelvanor-launcher 0.15.0\n");
  EXPECT_EQ(m.started, std::vector<fs::path>{fs::canonical(m.old_exe)});
  EXPECT_FALSE(fs::exists(m.package));
  EXPECT_TRUE(fs::exists(m.log("log")));
  EXPECT_EQ(testsupport::read_file(m.data / "self-update.txt"), "v0.15.0\n1\n");
  EXPECT_FALSE(fs::exists(m.data / "logs" / "self-update-error.txt"));
  const auto runs = m.msiexec_runs();
  ASSERT_EQ(runs.size(), 2u);  // the 0.14.0 install and the update
  // Ending in ALLUSERS=1 also shows that no INSTALLFOLDER was passed: a per-machine copy is
  // updated in its place without naming it.
  EXPECT_TRUE(runs[1].ends_with(" ALLUSERS=1")) << runs[1];
}

TEST(MsiHelper, PerUserCopyMovesToAnInstallForEveryone) {
  Installed m(MsiScope::PerUser);
  auto r = m.finish();
  ASSERT_TRUE(r && *r) << (r ? r->error() : "normal start");
  const fs::path moved = m.folders.program_files / "Quembrel" / "Zelvanor Launcher" / "zelvanor-launcher.exe";
  EXPECT_EQ(testsupport::read_file(moved), "zelvanor-launcher 0.15.0\n");
  // The per-user copy has been removed, so the launcher exists once, in Program Files.
  EXPECT_FALSE(fs::exists(m.old_exe));
  // The helper starts what App Paths lists now: the copy for everyone.
  EXPECT_EQ(m.started, std::vector<fs::path>{fs::canonical(moved)});
  EXPECT_TRUE(fs::exists(m.log("remove.log")));
  EXPECT_TRUE(fs::exists(m.log("log")));
  // After a successful migration the install's log has the plain name. The everyone name appears
  // when that install fails and another one for the account follows.
  EXPECT_FALSE(fs::exists(m.log("everyone.log")));
  EXPECT_FALSE(fs::exists(m.data / "logs" / "self-update-error.txt"));
}

TEST(MsiHelper, FailedInstallForEveryoneIsUpdatedForTheAccount) {
  Installed m(MsiScope::PerUser);
  // The removal and the per-user install do their own work; the install for everyone fails.
  m.kit.queue("msiexec.exe", {});
  m.kit.queue("msiexec.exe", {std::nullopt, std::nullopt, 1603});
  m.kit.queue("msiexec.exe", {});
  auto r = m.finish();
  ASSERT_TRUE(r && !*r);
  // The launcher does get updated, but not in the way intended, so the answer is still an error
  // that names the failed install and its log.
  const std::string expected = su::text::migrated_for_account(
      "the Windows Installer stopped with error 1603. Its log is at " + m.log("everyone.log").string());
  EXPECT_EQ(r->error(), expected);
  EXPECT_EQ(m.failure(), expected);
  // The marker goes although the new version is in place, because the run ended with a failure to
  // report.
  EXPECT_FALSE(fs::exists(m.data / "self-update.txt"));
  // Back in its folder, new, and started from there.
  EXPECT_EQ(testsupport::read_file(m.old_exe), "zelvanor-launcher 0.15.0\n");
  EXPECT_EQ(m.started, std::vector<fs::path>{m.old_exe});
  for (const char* log : {"remove.log", "everyone.log", "log"}) EXPECT_TRUE(fs::exists(m.log(log))) << log;
  // The text comes from the scripted failure, so the later install for the account hasn't
  // overwritten the log of the failed one.
  EXPECT_NE(testsupport::read_file(m.log("everyone.log")).find("Scripted outcome"), std::string::npos);
  const auto runs = m.msiexec_runs();
  // The 0.14.0 install, the removal, the install for everyone and the install for the account.
  // Both installs name INSTALLFOLDER.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_NE(runs[1].find(std::string("/x ") + CODE), std::string::npos) << runs[1];
  EXPECT_NE(runs[2].find("ALLUSERS=1 INSTALLFOLDER="), std::string::npos) << runs[2];
  EXPECT_NE(runs[3].find("ALLUSERS=2 MSIINSTALLPERUSER=1 INSTALLFOLDER="), std::string::npos) << runs[3];
}

TEST(MsiHelper, MigrationFailuresTable) {
  struct Case {
    // A failed removal ends the migration after one run, with the product still installed. When
    // the removal works and both installs fail, as in 0, 1603, 1602, the product is gone, and the
    // message gives both reasons.
    std::vector<int> codes;  // msiexec's answers in order; 0 does its own work
    std::function<std::string(const Installed&)> expected;
    // Runs made by the helper alone; the check adds one for the 0.14.0 install in the fixture.
    std::size_t runs;
  } cases[] = {
      {{1603},
       [](const Installed& m) {
         return "the Windows Installer stopped with error 1603. Its log is at " + m.log("remove.log").string();
       },
       1},
      {{1602}, [](const Installed& m) { return "cancelled. Its log is at " + m.log("remove.log").string(); }, 1},
      {{0, 1603, 1602},
       [](const Installed& m) {
         return su::text::migration_lost(
             "the Windows Installer stopped with error 1603. Its log is at " + m.log("everyone.log").string(),
             "cancelled");
       },
       3},
  };
  for (const auto& c : cases) {
    Installed m(MsiScope::PerUser);
    for (int code : c.codes) m.kit.queue("msiexec.exe", {std::nullopt, std::nullopt, code});
    auto r = m.finish();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), c.expected(m));
    EXPECT_EQ(m.failure(), c.expected(m));
    EXPECT_EQ(m.msiexec_runs().size(), c.runs + 1);
  }
}

TEST(MsiHelper, ScriptedFailureIsRecordedAndTheOldLauncherStartsAgain) {
  Installed m(MsiScope::PerMachine);
  // The one queued outcome meets the reinstall, the only run a per-machine update needs. No second
  // attempt follows it.
  m.kit.queue("msiexec.exe", {std::nullopt, std::nullopt, 1603});
  auto r = m.finish();
  ASSERT_TRUE(r && !*r);
  const std::string expected = "the Windows Installer stopped with error 1603. Its log is at " + m.log("log").string();
  EXPECT_EQ(r->error(), expected);
  EXPECT_EQ(m.failure(), expected);
  EXPECT_FALSE(fs::exists(m.data / "self-update.txt"));
  // The scripted failure changes no files, so the old version is what gets started again. The
  // package is deleted even so, and a new attempt has to download it.
  EXPECT_EQ(testsupport::read_file(m.old_exe), "zelvanor-launcher 0.14.0\n");
  EXPECT_EQ(m.started, std::vector<fs::path>{m.old_exe});
  EXPECT_FALSE(fs::exists(m.package));
}

// The preparation in the running launcher: the Windows Installer copy passes its pre-check and the
// downloaded package is handed off; a copy the pre-check refuses hands nothing off and keeps the
// package for the next attempt.
TEST(MsiPreparation, PreCheckThenHandOff) {
  for (const bool refused : {false, true}) {
    Installed m(MsiScope::PerMachine);
    // The package's bytes are kept for the server and the file is removed, so that finding it
    // again proves the download took place.
    const std::string bytes = testsupport::read_file(m.package);
    fs::remove(m.package);
    // Removed so that a marker at the end can only come from the preparation itself.
    fs::remove(m.data / "self-update.txt");
    // Adds an account entry beside the machine's, which makes the pre-check refuse with the
    // both-registered text.
    if (refused) Machine::app_path(registry::Root::CurrentUser, m.old_exe);
    const std::string name = m.package.filename().string();
    testserver::Server server([&](const testserver::Request& r) { return testserver::serve_range(r, bytes); });
    zelvanor_launcher_core::release::Release release;
    release.tag = "v0.15.0";
    release.version = zelvanor_launcher_core::version::parse("0.15.0");
    tovik_update::sha256::Hasher h;
    h.update(bytes);
    // Size and digest are taken from the served bytes, so the download passes its checks and the
    // outcome depends on the pre-check.
    release.assets = {{name, bytes.size(), server.url("/releases/download/v0.15.0/" + name), h.finish_hex()}};
    su::UpdateSetup setup;
    setup.running = m.self;
    setup.verify = m.setup.verify;
    // A fixed clock makes the marker predictable: its second line must be 1000.
    setup.unix_now = [] { return 1000; };
    std::optional<su::Finish> handed;
    // Records what would be handed off instead of starting a helper, and stays empty if the
    // preparation stops earlier.
    setup.hand_off = [&](std::string_view, const fs::path&, std::uint32_t, const fs::path& installed,
                         const su::Finish& finish) -> Status {
      EXPECT_EQ(installed, m.old_exe);
      handed = finish;
      return {};
    };
    tovik_update::http::Options options;
    options.user_agent = "test";
    tovik_update::http::Http client(options);
    tovik_update::http::Stop stop;
    auto r = su::update(APP, su::Install{su::Install::Msi{m.old_exe}}, release, {}, client, {m.data, m.cache}, stop,
                        [](const su::JobPhase&) {}, [] { return Status{}; }, "0.14.0", setup);
    EXPECT_EQ(testsupport::read_file(m.package), bytes);
    if (refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), su::text::REGISTERED_BOTH);
      EXPECT_FALSE(handed);
      EXPECT_FALSE(fs::exists(m.data / "self-update.txt"));
    } else {
      ASSERT_TRUE(r) << r.error();
      // The handed-off package path is the resolved one, so it is compared in its canonical form.
      EXPECT_EQ(handed, (su::Finish{su::Finish::Msi{fs::canonical(m.package)}}));
      EXPECT_EQ(testsupport::read_file(m.data / "self-update.txt"), "v0.15.0\n1000\n");
    }
    // The pre-check ran nothing but the probe: no second msiexec run after the 0.14.0 install.
    EXPECT_EQ(m.msiexec_runs().size(), 1u);
  }
}

TEST(MsiRuns, RefusalsBeforeMsiexecStarts) {
  Machine m;
  const fs::path package = m.kit.dir() / "p.msi";
  testsupport::write_file(package, "package");
  // A quote inside the folder would end the quoted INSTALLFOLDER value early, so the path is
  // refused before a command is built.
  auto folder = iw::reinstall(package, {}, m.kit.dir() / "a\"b");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "couldn't use install folder " + (m.kit.dir() / "a\"b").string() +
                                ": the path contains invalid characters");
  // Without its braces the text isn't a product code, and msiexec must not be asked to remove it.
  auto code = iw::remove_product("3F8B1D62-7C4E-4A09-B2D5-6E1A9C0F7B38", m.kit.dir() / "p.remove.log");
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().text(), "3F8B1D62-7C4E-4A09-B2D5-6E1A9C0F7B38 isn't a Windows Installer product code");
  // Neither refusal may reach msiexec. This has to be checked before outcomes are queued for the
  // two real runs below.
  EXPECT_TRUE(m.kit.calls().empty());
  // 1602 alone from a reinstall; the sentence with the log from a removal.
  m.kit.queue("msiexec.exe", {std::nullopt, std::nullopt, 1602});
  m.kit.queue("msiexec.exe", {std::nullopt, std::nullopt, 1618});
  auto cancelled = iw::reinstall(package, mm::PER_MACHINE_ARGS, std::nullopt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "cancelled");
  // Code 1618 means another installation is running. The removal's message adds where the log is,
  // which the cancelled reinstall above leaves out.
  auto busy = iw::remove_product(CODE, m.kit.dir() / "p.remove.log");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "another installation is in progress. Wait for it to finish, then try again. Its log is at " +
                              (m.kit.dir() / "p.remove.log").string());
}

}  // namespace
