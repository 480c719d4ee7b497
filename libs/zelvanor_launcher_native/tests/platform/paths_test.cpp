/*
 * Checks where the launcher keeps its files in the per-user and the portable form. A layout built
 * from the program's path is resolved against the environment and a marker file, and the outcome
 * is turned into Paths, whose methods name the single files.
 */
#include "zelvanor_launcher_native/paths.hpp"

#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>

namespace fs = std::filesystem;
namespace np = zelvanor_launcher_native::paths;
namespace tp = tovik_update::paths;
using testsupport::Env;
using testsupport::TempDir;

namespace {

// A file called portable.txt beside the program selects the portable form. Per user, manifest,
// caches and logs share one folder; in the portable form they split into data and cache under
// ZelvanorLauncherData. The program file itself is never created, only its folder.
TEST(LauncherPaths, PerUserIsOneFolderPortableIsTwoSiblings) {
  TempDir t;
  Env env;
  env.set("XDG_DATA_HOME", (t.path() / "share").string());
  fs::path exe = t.path() / "bin" / "zelvanor-launcher.exe";
  fs::create_directories(exe.parent_path());

  auto per_user = tp::resolve(np::layout(exe)).map(np::from);
  ASSERT_TRUE(per_user);
  fs::path folder = t.path() / "share" / "Zelvanor Launcher";
  EXPECT_EQ(per_user->manifest(), folder / "installed.json");
  EXPECT_EQ(per_user->release_cache(), folder / "releases.json");
  EXPECT_EQ(per_user->feed_throttle(), folder / "feed-throttle.json");
  EXPECT_EQ(per_user->logs(), folder / "logs");

  fs::create_directory(t.path() / "bin" / "portable.txt");  // a folder of that name doesn't count
  EXPECT_EQ(tp::resolve(np::layout(exe)).map(np::from), per_user);
  fs::remove(t.path() / "bin" / "portable.txt");
  // An empty file is enough: that it exists counts, not what it holds.
  testsupport::write_file(t.path() / "bin" / "portable.txt", "");

  auto portable = tp::resolve(np::layout(exe)).map(np::from);
  ASSERT_TRUE(portable);
  fs::path root = t.path() / "bin" / "ZelvanorLauncherData";
  EXPECT_EQ(*portable, np::Paths::under(root));
  EXPECT_EQ(portable->manifest(), root / "data" / "installed.json");
  EXPECT_EQ(portable->release_cache(), root / "cache" / "releases.json");
  EXPECT_EQ(portable->screenshot("orvo", "main"), root / "cache" / "screenshots" / "v1" / "orvo" / "main.jpg");
}

TEST(LauncherPaths, NoKnownFolderFails) {
  Env env;
  // LOCALAPPDATA is the only candidate left, and locate() still fails, so it plays no part here.
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt).set("LOCALAPPDATA", "/ignored");
  EXPECT_EQ(np::Paths::locate(), base::fail("no per-user data folder on this system"));
  env.set("HOME", "/home/u");
  // Both roots are the same folder in the per-user form, taken from HOME when XDG_DATA_HOME is
  // unset.
  EXPECT_EQ(np::Paths::locate(), (np::Paths{"/home/u/.local/share/Zelvanor Launcher", "/home/u/.local/share/Zelvanor Launcher"}));
  EXPECT_EQ(np::portable_root(), std::nullopt);  // no marker beside the test program
}

// The root is used as given, with no working directory put in front of it.
TEST(LauncherPaths, UnderARelativeRootStaysRelative) {
  auto p = np::Paths::under("portable");
  EXPECT_EQ(p.manifest(), fs::path("portable/data/installed.json"));
  EXPECT_TRUE(p.release_cache().is_relative());
}

}  // namespace
