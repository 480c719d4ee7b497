/*
 * Checks how an installed app is located on Windows, with a registry kept in a JSON file,
 * environment variables and copied executables standing in for a real machine. The launcher's own
 * record is tried first and then the uninstall registrations, whose executable is looked for in
 * the install folder, the App Paths entry and the program roots. Each test builds its situation
 * from registry values and files in one temporary folder, then asks which location, version, scope
 * and origin come out. The registry file and the program variables are reset for each test, so a
 * test finds only what it put there itself.
 */
#include "zelvanor_launcher_native/detect.hpp"

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "orvo.hpp"
#include "tovik_update/registry.hpp"
#include "winroot/kit.hpp"

namespace fs = std::filesystem;
namespace detect = zelvanor_launcher_native::detect;
namespace dw = zelvanor_launcher_native::detect::windows;
namespace registry = tovik_update::registry;
using detect::MsiScope;
using registry::Root;
using testsupport::Env;
using testsupport::TempDir;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::status::InstallOrigin;
using zelvanor_launcher_core::version::parse;

namespace {

constexpr const char* A = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";
constexpr const char* B = "{3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05}";

// A record as the backend keeps it; detection reads only these two fields.
struct KeptRecord {
  fs::path path;
  std::string version;
};

class Detection : public testing::Test {
 protected:
  // Unsetting the variables matters as much as the registry file: the program roots come from
  // them, and a real installation on the machine could otherwise be found.
  void SetUp() override {
    registry::set_location(t_ / "registry.json");
    for (const char* v : {"LOCALAPPDATA", "ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) env_.set(v, std::nullopt);
  }
  // The location is set for the whole process and would outlive the temporary folder that holds
  // the file.
  void TearDown() override { registry::set_location(std::nullopt); }

  // An empty version writes no DisplayVersion at all, and a missing location differs from an empty
  // one, which is written as an empty value. Values already under the key are not erased, so
  // reusing a code can leave old ones behind.
  static void registration(Root view, const std::string& code, const std::string& version,
                           const std::optional<std::string>& location = std::nullopt,
                           const std::string& publisher = "Zelvanor") {
    const std::string key = std::string(tovik_update::detect::UNINSTALL_KEY) + "\\" + code;
    ASSERT_TRUE(registry::write(view, key, "DisplayName", registry::sz("Orvo")));
    ASSERT_TRUE(registry::write(view, key, "Publisher", registry::sz(publisher)));
    if (!version.empty()) {
      ASSERT_TRUE(registry::write(view, key, "DisplayVersion", registry::sz(version)));
    }
    if (location) {
      ASSERT_TRUE(registry::write(view, key, "InstallLocation", registry::sz(*location)));
    }
  }
  // The empty value name addresses the key's default value, which is where App Paths keeps the
  // executable's path.
  static void app_path(Root view, const std::string& value) {
    ASSERT_TRUE(registry::write(view, std::string(tovik_update::detect::APP_PATHS_KEY) + "\\orvo.exe", "",
                                registry::sz(value)));
  }
  static void folder_record(Root view, const fs::path& folder) {
    ASSERT_TRUE(registry::write(view, "SOFTWARE\\Orvo", "InstallDir", registry::sz(folder.string())));
  }
  // A copy of a fixture executable at `at`.
  fs::path exe(const fs::path& at, const char* fixture = "orvo-2.1.0") {
    fs::create_directories(at.parent_path());
    fs::copy_file(winroot::Kit::fixture(std::string(fixture) + ".exe"), at, fs::copy_options::overwrite_existing);
    return at;
  }

  TempDir t_;
  Env env_;
};

}  // namespace

TEST_F(Detection, RecordFirstThenRegistrations) {
  const fs::path file = exe(t_ / "apps" / "orvo" / "orvo.exe");
  const fs::path folder = t_ / "apps" / "orvo";
  // A record wins over the 1.9.0 registration as long as its path exists, even if its version
  // can't be parsed. A missing path drops the record, and the registration, which has no
  // executable, then gives the bare name "Orvo" as location.
  struct Case {
    std::optional<KeptRecord> record;
    std::optional<std::string> location;
    std::optional<std::string> version;
    InstallOrigin origin;
  } cases[] = {
      {KeptRecord{file, "v2.1.0"}, file.string(), "2.1.0", InstallOrigin::Launcher},
      {KeptRecord{folder, "2.1"}, folder.string(), "2.1.0", InstallOrigin::Launcher},  // a folder counts
      {KeptRecord{file, "latest"}, file.string(), std::nullopt, InstallOrigin::Launcher},
      {KeptRecord{t_ / "gone.exe", "2.1.0"}, "Orvo", "1.9.0", InstallOrigin::WindowsInstaller},
      {std::nullopt, "Orvo", "1.9.0", InstallOrigin::WindowsInstaller},
  };
  registration(Root::LocalMachine64, A, "1.9.0");
  for (const Case& c : cases) {
    std::map<std::string, KeptRecord> apps;
    if (c.record) apps["orvo"] = *c.record;
    // Points at an existing file but belongs to another app, so its 9.9.9 must never show up in
    // the result.
    apps["benlo"] = KeptRecord{file, "9.9.9"};
    auto found = detect::detect(orvo(), apps);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->location, c.location);
    EXPECT_EQ(found->version, c.version ? parse(*c.version) : std::nullopt);
    EXPECT_EQ(found->origin, c.origin);
    EXPECT_EQ(found->package_id, c.origin == InstallOrigin::WindowsInstaller ? std::optional<std::string>(A) : std::nullopt);
    EXPECT_FALSE(found->scope);
    EXPECT_FALSE(found->updated_elsewhere);
  }
  // With the registrations gone, a record whose file is missing leaves nothing to report.
  ASSERT_TRUE(registry::remove_key(Root::LocalMachine64, std::string(tovik_update::detect::UNINSTALL_KEY)));
  EXPECT_EQ(detect::detect(orvo(), std::map<std::string, KeptRecord>{{"orvo", {t_ / "gone.exe", "1.0.0"}}}), std::nullopt);
}

TEST_F(Detection, NewestRegistrationWins) {
  const fs::path user_exe = exe(t_ / "user" / "orvo.exe");
  const fs::path machine_exe = exe(t_ / "machine" / "orvo.exe", "orvo-2.0.0");
  // The older version is in the machine view and the newer one under the user, so the result can't
  // come from the order of the views.
  registration(Root::LocalMachine64, B, "2.0.0", machine_exe.parent_path().string());
  registration(Root::CurrentUser, A, "2.1.0", user_exe.parent_path().string());
  auto found = dw::detect(orvo());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, parse("2.1.0"));
  EXPECT_EQ(found->package_id, A);
  EXPECT_EQ(found->location, user_exe.string());
  auto all = dw::msi_installs(orvo());
  ASSERT_EQ(all.size(), 2u);
  // The complete list is sorted newest first, which puts 2.0.0 second.
  EXPECT_EQ(all[1], (dw::MsiInstall{B, machine_exe, parse("2.0.0"), MsiScope::PerMachine, machine_exe.parent_path()}));
}

// A registration without an executable: the search prefers a candidate whose product version
// equals the registration's exactly, build metadata included.
TEST_F(Detection, SearchedExecutableMatchesTheRegisteredVersion) {
  const fs::path machine = t_ / "Program Files", x86 = t_ / "Program Files (x86)";
  // The suite folder is tried before the plain one, so this 1.0.0 file is the first candidate and
  // wins whenever no version matches exactly: for 3.0.0, for no version and for 2.0.0+build.7.
  const fs::path first = exe(machine / "Zelvanor" / "Orvo" / "orvo.exe", "orvo-1.0.0");
  const fs::path second = exe(x86 / "Orvo" / "orvo.exe", "orvo-2.0.0");
  env_.set("ProgramW6432", machine.string()).set("ProgramFiles", machine.string()).set("ProgramFiles(x86)", x86.string());
  struct Case {
    std::string version;
    fs::path chosen;
  } cases[] = {{"2.0.0", second}, {"3.0.0", first}, {"", first}, {"2.0.0+build.7", first}};
  for (const Case& c : cases) {
    // registration() leaves existing values alone, so without this the case with an empty version
    // would keep the 3.0.0 of the case before.
    ASSERT_TRUE(registry::remove_key(Root::CurrentUser, "SOFTWARE"));
    // Per-user: its own search only looks under LOCALAPPDATA, which is unset, so it has no executable.
    registration(Root::CurrentUser, A, c.version);
    ASSERT_FALSE(dw::msi_installs(orvo()).at(0).exe);
    EXPECT_EQ(dw::detect(orvo())->location, c.chosen.string()) << c.version;
  }
  fs::remove_all(machine);
  fs::remove_all(x86);
  // With both files gone the search finds nothing, and the name takes the place of a path.
  EXPECT_EQ(dw::detect(orvo())->location, "Orvo");
}

TEST_F(Detection, LaunchersExecutableSearchPerRegistration) {
  const fs::path folder = t_ / "Orvo";
  const fs::path in_folder = exe(folder / "orvo.exe");
  // An empty InstallLocation falls back to the view's folder record.
  registration(Root::LocalMachine64, A, "2.1.0", "");
  folder_record(Root::LocalMachine64, folder);
  EXPECT_EQ(dw::msi_installs(orvo()).at(0).exe, in_folder);

  // No orvo.exe in the folder: the same view's App Paths entry, without its quotes.
  const fs::path elsewhere = exe(t_ / "bin" / "orvo.exe");
  // Removes the file but keeps the folder record, so the search has to go on to App Paths.
  fs::remove(in_folder);
  app_path(Root::LocalMachine32, "\"" + elsewhere.string() + "\"");  // another view: not looked at
  EXPECT_EQ(dw::msi_installs(orvo()).at(0).exe, std::nullopt);
  app_path(Root::LocalMachine64, "\"" + elsewhere.string() + "\"");
  EXPECT_EQ(dw::msi_installs(orvo()).at(0).exe, elsewhere);
  // Clears both machine views, since the folder record and App Paths entries would answer before
  // the program roots are reached.
  ASSERT_TRUE(registry::remove_key(Root::LocalMachine64, "SOFTWARE"));
  ASSERT_TRUE(registry::remove_key(Root::LocalMachine32, "SOFTWARE"));

  // Program roots by scope: per-machine never under LOCALAPPDATA, per-user never under ProgramFiles.
  const fs::path local = t_ / "Local", machine = t_ / "PF";
  exe(local / "Programs" / "Zelvanor" / "Orvo" / "orvo.exe");
  const fs::path machine_exe = exe(machine / "Orvo" / "orvo.exe");
  env_.set("LOCALAPPDATA", local.string()).set("ProgramFiles", machine.string());
  registration(Root::LocalMachine64, A, "2.1.0");
  registration(Root::CurrentUser, B, "2.0.0");
  auto found = dw::msi_installs(orvo());
  ASSERT_EQ(found.size(), 2u);
  // A has the higher version and so comes first, which makes index 0 the machine and index 1 the
  // user.
  EXPECT_EQ(found[0].exe, machine_exe);
  EXPECT_EQ(found[1].exe, local / "Programs" / "Zelvanor" / "Orvo" / "orvo.exe");
  // The same folder is now reached through a machine variable. The per-machine registration finds
  // the file there and the per-user one finds nothing: the variable decides the scope, not the
  // path.
  env_.set("LOCALAPPDATA", std::nullopt).set("ProgramFiles", std::nullopt).set("ProgramW6432", local.string() + "/Programs");
  found = dw::msi_installs(orvo());
  EXPECT_EQ(found[0].exe, local / "Programs" / "Zelvanor" / "Orvo" / "orvo.exe");
  EXPECT_EQ(found[1].exe, std::nullopt);
}

TEST_F(Detection, LocationAndScopeOfARegistration) {
  const fs::path e = exe(t_ / "Orvo" / "orvo.exe");
  registration(Root::LocalMachine64, A, "2.1.0", e.parent_path().string());
  registration(Root::LocalMachine32, A, "2.1.0");
  registration(Root::CurrentUser, B, "2.0.0");
  EXPECT_TRUE(dw::location_is_in_record_scope(orvo(), A, e.string()));
  // The comparison is exact text: a different case in the folder, a trailing slash and a different
  // case in the file name each fail.
  for (const std::string& other : {(t_ / "orvo" / "orvo.exe").string(), e.string() + "/", (t_ / "Orvo" / "ORVO.EXE").string()}) {
    EXPECT_FALSE(dw::location_is_in_record_scope(orvo(), A, other)) << other;
  }
  EXPECT_FALSE(dw::location_is_in_record_scope(orvo(), B, "Orvo"));  // no executable
  // The product code is compared by case as well, so the lower-case spelling of A isn't
  // recognised.
  EXPECT_FALSE(dw::location_is_in_record_scope(orvo(), "{8b3f2c6e-1d4a-4c59-9e7b-2a6d0f1c3e58}", e.string()));

  EXPECT_EQ(dw::record_scope(orvo(), A), MsiScope::PerMachine);  // both machine views agree
  EXPECT_EQ(dw::record_scope(orvo(), B), MsiScope::PerUser);
  // A now stands in both scopes, and no scope is given rather than one of them being picked.
  registration(Root::CurrentUser, A, "2.1.0");
  EXPECT_EQ(dw::record_scope(orvo(), A), std::nullopt);  // the machine and the user
  registration(Root::LocalMachine32, B, "2.0.0", std::nullopt, "Someone Else");
  EXPECT_EQ(dw::record_scope(orvo(), B), MsiScope::PerUser);  // another publisher's record does not count
  EXPECT_EQ(dw::record_scope(orvo(), "{00000000-0000-0000-0000-000000000000}"), std::nullopt);
}

TEST_F(Detection, ExecutablesUnderFolderRecords) {
  folder_record(Root::CurrentUser, t_ / "user");
  folder_record(Root::LocalMachine32, t_ / "empty");
  folder_record(Root::LocalMachine64, t_ / "machine");
  const fs::path user = exe(t_ / "user" / "orvo.exe"), machine = exe(t_ / "machine" / "orvo.exe");
  fs::create_directories(t_ / "empty");
  // Machine comes before user although the user's record was written first, and the record whose
  // folder has no executable is skipped.
  EXPECT_EQ(dw::exe_in_any_scope(orvo()), (std::vector<fs::path>{machine, user}));
}

TEST_F(Detection, ExecutableVersion) {
  fs::create_directories(t_ / "v");
  // The version is read through the link, and the file's name plays no part in it.
  fs::create_symlink(exe(t_ / "real" / "orvo.exe"), t_ / "v" / "link.exe");
  struct Case {
    fs::path path;
    std::optional<std::string> version;
  } cases[] = {
      {t_ / "v" / "link.exe", "2.1.0"},
      {exe(t_ / "v" / "padded.exe", "no-translation"), "1.4.0"},
      {exe(t_ / "v" / "two.exe", "two-languages"), std::nullopt},  // the first pair's text is no version
      {exe(t_ / "v" / "none.exe", "no-version"), std::nullopt},
      {exe(t_ / "v" / "\xFF.exe"), std::nullopt},  // the path is no Unicode text
      {t_ / "v" / "missing.exe", std::nullopt},
      {t_ / "v", std::nullopt},
  };
  // Whatever can't be read, be it a missing file, a folder or a file without version data, gives
  // no version instead of an error.
  for (const Case& c : cases) {
    EXPECT_EQ(dw::executable_version(c.path), c.version ? parse(*c.version) : std::nullopt) << c.path;
  }
}

TEST(DetectCandidates, RootsGetTheSuiteFolderFirst) {
  // The suite folder is tried in every root before the plain folder in any, so R2/Zelvanor/Orvo
  // comes ahead of R1/Orvo.
  EXPECT_EQ(dw::candidates_in_roots(orvo(), {"R1", "R2"}),
            (std::vector<fs::path>{"R1/Zelvanor/Orvo/orvo.exe", "R2/Zelvanor/Orvo/orvo.exe", "R1/Orvo/orvo.exe",
                                   "R2/Orvo/orvo.exe"}));
  // A known folder without roots gives a single candidate directly inside it, listed whether or
  // not the file exists.
  EXPECT_EQ(detect::exe_candidates(orvo(), fs::path("L"), {}), std::vector<fs::path>{"L/orvo.exe"});
}
