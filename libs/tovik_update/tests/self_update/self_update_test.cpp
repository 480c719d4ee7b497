/*
 * Checks how a running copy works out its version, whether it sits in a build tree, and what kind
 * of install it is. The fixture redirects the registry to a JSON file and the local data folder to
 * a temporary directory, so a test first writes executables and registrations and then asks find,
 * registered_exes or detect about them. The registry location is shared by the whole process,
 * which is why it is set before each fixture test and cleared after it.
 */
#include "tovik_update/self_update.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "tovik_update/msi_copy.hpp"
#include "tovik_update/registry.hpp"

namespace fs = std::filesystem;
namespace su = tovik_update::self_update;
namespace reg = tovik_update::registry;
using tovik_update::AppDescriptor;
using tovik_update::msi_copy::Registration;
using Install = su::Install;

namespace {

const AppDescriptor LAUNCHER{"zelvanor-launcher", "Zelvanor Launcher", "", "quenz/zelvanor-launcher", "0.14.0"};
// The last field lists an alternate executable stem, which the registration test relies on. The
// display name "Orvo" also serves as the folder name under local/Programs.
const AppDescriptor ORVO{"orvo", "Orvo", "", "quenz/zelvanor", "1.0.0", {"orvo-writer"}};

constexpr const char* APP_PATHS = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// A registry store, a local application data folder and a place for executables, all temporary.
class RunningCopy : public ::testing::Test {
 protected:
  // Both settings must be in place before any lookup. LOCALAPPDATA is unset so that XDG_DATA_HOME
  // alone decides where the per-user Programs folder lies.
  void SetUp() override {
    reg::set_location(dir_ / "registry.json");
    env_.set("XDG_DATA_HOME", (dir_ / "local").string()).set("LOCALAPPDATA", std::nullopt);
  }
  // Without the reset, later tests in this process would still be pointed at this test's temporary
  // store.
  void TearDown() override { reg::set_location(std::nullopt); }

  // Two bytes are enough, because these tests need a file that exists and never run it.
  fs::path exe(const fs::path& rel) const { return dir_.write(rel, "MZ"); }
  // Writes the unnamed default value of the App Paths key for the stem. A failed assertion here
  // leaves only this helper, so the calling test still goes on.
  void app_path(reg::Root root, std::string_view stem, const reg::Value& value) const {
    ASSERT_TRUE(reg::write(root, std::string(APP_PATHS) + std::string(stem) + ".exe", "", value));
  }

  testsupport::TempDir dir_;
  testsupport::Env env_;
};

}  // namespace

TEST(SelfUpdate, NamesAndPretendVersions) {
  // The id is put in upper case and its hyphens become underscores before the suffix is added.
  EXPECT_EQ(su::pretend_var("zelvanor-launcher"), "ZELVANOR_LAUNCHER_PRETEND_VERSION");
  EXPECT_EQ(su::pretend_var("orvo"), "ORVO_PRETEND_VERSION");
  EXPECT_EQ(su::executable_name(LAUNCHER), "zelvanor-launcher");
  // An unmarked copy updates like a portable zip, while a package reports its own kind. A Flatpak
  // has no path to give, so path() is empty.
  EXPECT_EQ(Install{Install::Unmarked{}}.updated_by(), su::PackageKind::PortableZip);
  EXPECT_EQ((Install{Install::Package{"/x", su::PackageKind::Rpm}}.updated_by()), su::PackageKind::Rpm);
  EXPECT_EQ(Install{Install::Msi{"/p/x.exe"}}.path(), "/p/x.exe");
  EXPECT_EQ(Install{Install::Flatpak{}}.path(), "");

  using V = std::optional<std::string>;
  struct Case {
    // nullopt leaves the variable unset and "" sets it to nothing. The two differ: an empty own
    // value stops the search, an unset one moves on to the launcher's variable.
    V own, launcher;
    const char* expected;
  };
  // The order is the app's own variable, then the launcher's, then the built-in text. "v1.2" shows
  // that a leading v is dropped and a missing patch number becomes 0.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "0.14.0"},
      {std::nullopt, "v1.2", "1.2.0"},
      {std::nullopt, "not a version", "0.14.0"},
      {std::nullopt, "", "0.14.0"},
      {"2.0.0", "1.2.0", "2.0.0"},
      {"", "1.2.0", "0.14.0"},  // set but unreadable: the built-in text, not the other variable
      {"\xff", "1.2.0", "1.2.0"},  // not valid text counts as unset
  };
  for (const auto& c : cases) {
    testsupport::Env env;
    // Both variables are set or unset for each row, so nothing carries over from the row before.
    env.set("ORVO_PRETEND_VERSION", c.own).set("ZELVANOR_LAUNCHER_PRETEND_VERSION", c.launcher);
    auto v = su::current_version(ORVO, "0.14.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text(), c.expected) << c.own.value_or("-") << " / " << c.launcher.value_or("-");
  }
  // Built-in text that doesn't parse gives a failure, not some default version.
  EXPECT_FALSE(su::current_version(ORVO, "nonsense"));
}

TEST_F(RunningCopy, DevelopmentBuildsAreFoundByTheirBuildTree) {
  EXPECT_FALSE(su::in_build_tree(exe("plain/bin/zelvanor-launcher")));
  // The cache file lies two folders above the one holding the executable, so the search has to
  // climb.
  dir_.write("cmake/CMakeCache.txt", "");
  EXPECT_TRUE(su::in_build_tree(exe("cmake/apps/zelvanor-launcher/zelvanor-launcher")));
  // Cargo's layout: the marker in the parent or the grandparent.
  for (const char* top : {"cargo/target", "cargo2/target/x86_64"}) {
    // These three folders sit beside the executable. CACHEDIR.TAG is one level up in the first
    // layout and two levels up in the second.
    fs::create_directories(dir_ / top / "debug" / ".fingerprint");
    fs::create_directories(dir_ / top / "debug" / "deps");
    fs::create_directories(dir_ / top / "debug" / "build");
  }
  dir_.write("cargo/target/CACHEDIR.TAG", "");
  dir_.write("cargo2/target/CACHEDIR.TAG", "");
  EXPECT_TRUE(su::in_build_tree(exe("cargo/target/debug/zelvanor-launcher")));
  EXPECT_TRUE(su::in_build_tree(exe("cargo2/target/x86_64/debug/zelvanor-launcher")));
  // The three folders are still there, so this shows that they don't count without the tag.
  fs::remove(dir_ / "cargo/target/CACHEDIR.TAG");
  EXPECT_FALSE(su::in_build_tree(exe("cargo/target/debug/zelvanor-launcher")));

  // This test program runs from the build tree.
  {
    testsupport::Env env;
    // With the variable unset, a program in a build tree yields no install. Setting it is enough
    // to lift that, even to an empty value.
    env.set("TOVIK_UPDATE_DEV", std::nullopt);
    EXPECT_FALSE(su::current(LAUNCHER));
    env.set("TOVIK_UPDATE_DEV", "");
    auto install = su::current(LAUNCHER);
    ASSERT_TRUE(install);
    EXPECT_EQ(*install, Install{Install::Unmarked{fs::canonical("/proc/self/exe")}});
  }
}

TEST_F(RunningCopy, PortableMarkerMustBeAFile) {
  const fs::path app = exe("p1/zelvanor-launcher");
  EXPECT_EQ(su::detect(LAUNCHER, app), Install{Install::Unmarked{app}});
  // A folder with the marker's name changes nothing: the copy stays unmarked.
  fs::create_directories(dir_ / "p1" / "portable.txt");
  EXPECT_EQ(su::detect(LAUNCHER, app), Install{Install::Unmarked{app}});
  const fs::path linked = exe("p2/zelvanor-launcher");
  // The check follows links, so a link to a regular file counts as the marker.
  fs::create_symlink(dir_.write("marker", ""), dir_ / "p2" / "portable.txt");
  EXPECT_EQ(su::detect(LAUNCHER, linked), Install{Install::Portable{linked}});
  EXPECT_FALSE(su::detect(LAUNCHER, dir_ / "missing" / "zelvanor-launcher"));
  EXPECT_FALSE(su::detect(LAUNCHER, "zelvanor-launcher.exe"));
}

TEST_F(RunningCopy, RegistrationsInTheThreeViews) {
  namespace win = tovik_update::msi_copy::windows;
  const fs::path both = exe("Both/zelvanor-launcher.exe");
  app_path(reg::Root::LocalMachine64, "zelvanor-launcher", reg::sz(both.string()));
  app_path(reg::Root::CurrentUser, "zelvanor-launcher", reg::sz(both.string()));
  EXPECT_EQ(win::find(LAUNCHER, both), Registration::Both);
  // The result carries only the path. Which registry views named the copy is not part of it.
  EXPECT_EQ(su::detect(LAUNCHER, both), Install{Install::Msi{both}});

  // The two machine views name one executable: listed once.
  const fs::path machine = exe("RunningCopy/orvo.exe");
  app_path(reg::Root::LocalMachine64, "orvo", reg::sz(machine.string()));
  // Spaces and quotes around the path are stripped before comparing, otherwise this would show up
  // as a second entry.
  app_path(reg::Root::LocalMachine32, "orvo", reg::sz("  \"" + machine.string() + "\"  "));
  EXPECT_EQ(win::registered_exes(ORVO), (std::vector<win::RegisteredExe>{{tovik_update::install::MsiScope::PerMachine, machine}}));
  EXPECT_EQ(win::find(ORVO, machine), Registration::PerMachine);

  // An alternate stem, a path that differs only in letter case, a multi-string and unusable values.
  const fs::path user = exe("User/Orvo-Writer.exe");
  // The key uses the alternate stem from ORVO's list, and the path comes from a multi-string with
  // one entry.
  app_path(reg::Root::CurrentUser, "orvo-writer", reg::multi_sz({user.string()}));
  EXPECT_EQ(win::find(ORVO, user), Registration::PerUser);
  std::string upper = user.string();
  // "Orvo-Writer.exe" is 15 characters long, so only the file name changes case and the folders
  // keep theirs.
  upper.replace(upper.size() - 15, 15, "ORVO-WRITER.EXE");
  EXPECT_EQ(win::find(ORVO, upper), Registration::PerUser);

  const fs::path expand = exe("Expand/benlo.exe");
  const AppDescriptor benlo{"benlo", "Benlo", "", "", ""};
  // The variable is defined and the file exists, yet neither the expandable string nor the number
  // yields an executable.
  env_.set("BENLO_HOME", (dir_ / "Expand").string());
  app_path(reg::Root::LocalMachine64, "benlo", reg::sz("%BENLO_HOME%\\benlo.exe", reg::Type::ExpandSz));
  app_path(reg::Root::CurrentUser, "benlo", reg::dword(1));
  EXPECT_FALSE(win::find(benlo, expand));
  EXPECT_TRUE(win::registered_exes(benlo).empty());
}

TEST_F(RunningCopy, ThePerUserFolderCountsAsAnInstallerCopy) {
  namespace win = tovik_update::msi_copy::windows;
  // No registration is written for this copy. Its place under the local data folder, Programs and
  // the display name is enough.
  const fs::path own = exe("local/Programs/Orvo/orvo.exe");
  EXPECT_EQ(win::find(ORVO, own), Registration::OwnFolder);
  EXPECT_EQ(su::detect(ORVO, own), Install{Install::Msi{own}});

  // For another app the folder is only the fallback: a registration elsewhere decides.
  const fs::path elsewhere = exe("Elsewhere/Orvo/orvo.exe");
  // This per-user value names the same folder as the machine-wide App Paths entry below. The
  // answer is still PerMachine, so InstallDir doesn't turn the copy into a per-user one.
  ASSERT_TRUE(reg::write(reg::Root::CurrentUser, "Software\\Dovrane LLC\\Orvo", "InstallDir",
                         reg::sz("  " + (dir_ / "Elsewhere" / "Orvo").string() + " ")));
  app_path(reg::Root::LocalMachine64, "orvo", reg::sz(elsewhere.string()));
  EXPECT_EQ(win::find(ORVO, elsewhere), Registration::PerMachine);

  // The launcher's own folder decides at once.
  const fs::path launcher = exe("local/Programs/Zelvanor Launcher/zelvanor-launcher.exe");
  // The per-user entry names this very file, but the result is OwnFolder and not PerUser: for the
  // launcher the folder is checked first.
  app_path(reg::Root::CurrentUser, "zelvanor-launcher", reg::sz(launcher.string()));
  EXPECT_EQ(win::find(LAUNCHER, launcher), Registration::OwnFolder);
}
