/*
 * Runs unpack_over on small ZIPs in a temporary folder and compares the target folder before and
 * after, for updates that succeed, are refused or fail halfway. A test first fills the target,
 * then passes its entries to the fixture, which writes the archive and starts the update. The
 * check callback doubles as a hook: by the path it gets, a test can refuse a file before or after
 * it is placed, or disturb the target in the middle of an update.
 */
#include "tovik_update/portable_update.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"
#include "zipfixture/zipfixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace portable = tovik_update::portable;
using zipfixture::Entry;
using base::Status;

// An empty Status means success, so this check accepts each file.
const portable::FileCheck PASS = [](const fs::path&) -> Status { return {}; };

// The temporary folder is declared first because the other paths are built from it in member
// order. Only the target is created up front; the work folder doesn't exist yet, so a test can ask
// whether an update left it behind.
struct Folders {
  testsupport::TempDir dir{"zl-unpack-over"};
  fs::path target = dir / "app";
  fs::path work = dir / "cache" / "launcher-update";
  fs::path zip = dir / "new.zip";
  Folders() { fs::create_directories(target); }
  // Each call writes the archive to the same path, so one fixture can serve several updates in a
  // row.
  Status run(const std::vector<Entry>& entries, const portable::FileCheck& check = PASS) {
    zipfixture::write(zip, entries);
    return portable::unpack_over(zip, work, target, "zelvanor-launcher", check);
  }
};

TEST(PortableUpdate, TopFolderTable) {
  using V = std::vector<fs::path>;
  EXPECT_EQ(portable::top_folder(V{"app-1.2.0/zelvanor-launcher", "app-1.2.0/data/x"}), fs::path("app-1.2.0"));
  EXPECT_EQ(portable::top_folder(V{"app/zelvanor-launcher"}), fs::path("app"));
  // A file at the root belongs to no folder, so there is nothing to strip, even when other entries
  // share one.
  EXPECT_EQ(portable::top_folder(V{"zelvanor-launcher"}), std::nullopt);
  EXPECT_EQ(portable::top_folder(V{"zelvanor-launcher", "data/x"}), std::nullopt);
  // Folder names are compared with their case: "a" and "A" are two folders, hence no common one.
  EXPECT_EQ(portable::top_folder(V{"a/x", "A/y"}), std::nullopt);
  EXPECT_EQ(portable::top_folder(V{}), std::nullopt);
  EXPECT_EQ(portable::recovery_folder("/c/launcher-update", 17), fs::path("/c/launcher-update-recovery-17"));
}

TEST(PortableUpdate, ReplacesFilesStripsTheTopFolderAndLeavesOthersAlone) {
  Folders f;
  testsupport::write_file(f.target / "zelvanor-launcher", "old");
  // Set explicitly, so that the comparison after the update shows the old file's mode carried over
  // and not the default of a newly written file.
  fs::permissions(f.target / "zelvanor-launcher", fs::perms::owner_all);
  testsupport::write_file(f.target / "portable.txt", "");
  ASSERT_TRUE(f.run({Entry::file("app-1.2.0/zelvanor-launcher", "new"), Entry::file("app-1.2.0/data/x", "x")}));
  EXPECT_EQ(testsupport::read_file(f.target / "zelvanor-launcher"), "new");
  // The replaced program file keeps its permissions: it stays executable.
  EXPECT_EQ(fs::status(f.target / "zelvanor-launcher").permissions(), fs::perms::owner_all);
  EXPECT_EQ(testsupport::read_file(f.target / "data" / "x"), "x");
  EXPECT_TRUE(fs::exists(f.target / "portable.txt"));
  EXPECT_FALSE(fs::exists(f.work));
}

// The name must match exactly and be a file directly at the top: a folder of that name, another
// case or a second folder level doesn't count. For "a/b/zelvanor-launcher", dropping "a" still
// leaves it under "b".
TEST(PortableUpdate, RefusesArchivesWithoutTheExecutableAtTheTop) {
  for (const auto& entries : std::vector<std::vector<Entry>>{
           {}, {Entry::folder("zelvanor-launcher/")}, {Entry::file("a/b/zelvanor-launcher", "n")},
           {Entry::file("Zelvanor-Launcher", "n")}, {Entry::file("zelvanor-launcher", "n"), Entry::file("x/y", "")}}) {
    Folders f;
    testsupport::write_file(f.target / "zelvanor-launcher", "old");
    auto r = f.run(entries);
    // Only the last case has two entries, so the count singles out the archive that is accepted.
    if (entries.size() == 2) {
      EXPECT_TRUE(r) << "the executable at the root with a subfolder is not stripped";
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the update doesn't contain zelvanor-launcher");
    EXPECT_EQ(testsupport::read_file(f.target / "zelvanor-launcher"), "old");
    EXPECT_FALSE(fs::exists(f.work));
  }
}

// The non-empty folder "settings" is the destination that can't be replaced. It comes last in the
// archive, after a plain file, two links and a new file, each of which has to be back in its first
// state afterwards.
TEST(PortableUpdate, LinkAndFolderAmongDestinationsSurviveARollback) {
  Folders f;
  testsupport::write_file(f.target / "zelvanor-launcher", "old");
  const fs::path outside = f.dir / "outside.txt";
  testsupport::write_file(outside, "outside");
  fs::create_symlink(outside, f.target / "linked.txt");
  // A link to a folder stands for a Windows junction: its folder keeps what it holds.
  fs::create_directories(f.dir / "elsewhere");
  testsupport::write_file(f.dir / "elsewhere" / "kept.txt", "kept");
  fs::create_directory_symlink(f.dir / "elsewhere", f.target / "plugins");
  fs::create_directories(f.target / "settings" / "inner");
  testsupport::write_file(f.target / "settings" / "inner" / "keep", "keep");
  auto r = f.run({Entry::file("zelvanor-launcher", "new"), Entry::file("linked.txt", "through"),
                  Entry::file("plugins", "a file where a folder link is"), Entry::file("fresh.txt", "fresh"),
                  Entry::file("settings", "a file where a folder is")});
  ASSERT_FALSE(r);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // reason in parentheses is left open.
  EXPECT_EQ(r.error().text().rfind("couldn't replace " + (f.target / "settings").string() + " (", 0), 0u) << r.error();
  EXPECT_EQ(testsupport::read_file(f.target / "zelvanor-launcher"), "old");
  // The link itself is examined, since reading through it would give the same text if a plain copy
  // had taken its place.
  ASSERT_TRUE(fs::is_symlink(f.target / "linked.txt"));
  EXPECT_EQ(fs::read_symlink(f.target / "linked.txt"), outside);
  EXPECT_EQ(testsupport::read_file(outside), "outside");
  ASSERT_TRUE(fs::is_symlink(f.target / "plugins"));
  EXPECT_EQ(fs::read_symlink(f.target / "plugins"), f.dir / "elsewhere");
  EXPECT_EQ(testsupport::read_file(f.dir / "elsewhere" / "kept.txt"), "kept");
  EXPECT_EQ(testsupport::read_file(f.target / "settings" / "inner" / "keep"), "keep");
  // This file had no earlier version, so undoing the update means removing it.
  EXPECT_FALSE(fs::exists(f.target / "fresh.txt"));
  EXPECT_FALSE(fs::exists(f.work));
}

TEST(PortableUpdate, ALinkIsReplacedByARegularFileNeverWrittenThrough) {
  Folders f;
  const fs::path outside = f.dir / "outside";
  testsupport::write_file(outside, "outside");
  fs::create_symlink(outside, f.target / "zelvanor-launcher");
  ASSERT_TRUE(f.run({Entry::file("zelvanor-launcher", "new")}));
  // Reading "new" by this path would also succeed if the update had written through the link; this
  // line and the one on the outside file rule that out.
  EXPECT_FALSE(fs::is_symlink(f.target / "zelvanor-launcher"));
  EXPECT_EQ(testsupport::read_file(f.target / "zelvanor-launcher"), "new");
  EXPECT_EQ(testsupport::read_file(outside), "outside");
}

TEST(PortableUpdate, ChecksRefuseBeforeAndAfterPlacing) {
  // Before: nothing in the target changes. After (the placed copy refused): everything comes back.
  for (bool placed : {false, true}) {
    Folders f;
    testsupport::write_file(f.target / "zelvanor-launcher", "old");
    const fs::path target = f.target;
    auto r = f.run({Entry::file("zelvanor-launcher", "new"), Entry::file("lib.dll", "MZ")},
                   [&](const fs::path& p) -> Status {
                     // The parent folder tells the two checks of the same file apart: it equals
                     // the target only for the placed copy. With placed false the unpacked copy is
                     // refused, with placed true the one in the target.
                     if (p.filename() == "lib.dll" && (p.parent_path() == target) == placed) {
                       return base::fail("refused " + p.filename().string());
                     }
                     return {};
                   });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "refused lib.dll");
    EXPECT_EQ(testsupport::read_file(f.target / "zelvanor-launcher"), "old");
    EXPECT_FALSE(fs::exists(f.target / "lib.dll"));
    EXPECT_FALSE(fs::exists(f.work));
  }
}

TEST(PortableUpdate, FailedPutBackKeepsTheFilesInARecoveryFolderAndALeftBackupBlocks) {
  Folders f;
  testsupport::write_file(f.target / "zelvanor-launcher", "old");
  fs::create_directories(f.target / "data");
  testsupport::write_file(f.target / "data" / "x", "old x");
  // The placed check turns the folder of "data/x" into something the put-back can't write into.
  auto r = f.run({Entry::file("zelvanor-launcher", "new"), Entry::file("data/x", "new x")},
                 [&](const fs::path& p) -> Status {
                   // Only the placed program has this path, so the damage is done after the
                   // unpacked files have passed their checks.
                   if (p == f.target / "zelvanor-launcher") {
                     fs::remove_all(f.target / "data");
                     testsupport::write_file(f.target / "data", "blocker");
                     return base::fail("refused");
                   }
                   return {};
                 });
  ASSERT_FALSE(r);
  // The message keeps the check's own refusal first and adds the put-back failure to it.
  EXPECT_EQ(r.error().text().rfind("refused; couldn't put back " + (f.target / "data" / "x").string() + " (", 0), 0u)
      << r.error();
  // The phrase is 26 characters long with its last space, and the folder's path runs from there to
  // the end of the text.
  const auto kept = r.error().text().substr(r.error().text().find("The previous files are in ") + 26);
  // The recovery folder lies beside the work folder, not inside it.
  EXPECT_EQ(fs::path(kept).parent_path(), f.work.parent_path());
  EXPECT_EQ(fs::path(kept).filename().string().rfind("launcher-update-recovery-", 0), 0u);
  EXPECT_EQ(testsupport::read_file(fs::path(kept) / "data" / "x"), "old x");

  // An empty backup folder is enough to block the next update: its presence counts, not what it
  // holds.
  fs::create_directories(f.work / "backup");
  auto blocked = f.run({Entry::file("zelvanor-launcher", "new")});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), "the previous files of a failed update are in " + (f.work / "backup").string() +
                                 "; move them out of the way first");
}

}  // namespace
