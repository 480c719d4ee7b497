/*
 * Runs real installs, updates and removals of one app, orvo, inside a temporary launcher tree and
 * checks the files, the returned record and the error text. The fixture packs a list of entries
 * into a ZIP, passes it to portable::install with the previous record, and collects what the
 * commit callback receives unless a test supplies its own. An update needs the record an earlier
 * install returned, so tests install V1 first and hand that record on with V2. Refusals and
 * rollbacks are proved by comparing snapshots of a folder tree taken before and after the call.
 */
#include <sys/stat.h>

#include <optional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/fake_clock.hpp>
#include <testsupport/testsupport.hpp>
#include <zipfixture/zipfixture.hpp>
#include "portable/place_and_commit.hpp"
#include "orvo.hpp"
#include "portable/trees.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
namespace text = portable::text;
using testsupport::read_file;
using testsupport::TempDir;
using base::fail;
using base::Status;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_native::manifest::Record;
using portable_test::tree;
using zipfixture::Entry;

namespace {

// Everything sits under one top folder, which the installer drops: orvo-1.0.0/lib/a.dll ends up as
// lib/a.dll in the app folder. old-only.txt has no counterpart in V2, so an update has to delete
// it.
const std::vector<Entry> V1 = {
    Entry::folder("orvo-1.0.0/"),
    Entry::file("orvo-1.0.0/orvo.exe", "exe v1"),
    Entry::file("orvo-1.0.0/lib/a.dll", std::string(20000, '1'), true),
    Entry::file("orvo-1.0.0/old-only.txt", "only in v1"),
};
// This archive has no top folder, so both layouts get covered. The executable differs from V1 only
// in case, so on a case-sensitive file system an update must remove orvo.exe as well as place
// Orvo.EXE.
const std::vector<Entry> V2 = {
    Entry::file("Orvo.EXE", "exe v2"),
    Entry::file("lib/a.dll", std::string(30000, '2'), true),
    Entry::file("lib/new.dll", "new in v2"),
};

struct Launcher {
  // Members are initialised in declaration order: the next three are each computed from the one
  // before, starting here, so this order must not change.
  TempDir t{"zl-portable"};
  // Symbolic links in the temporary path are resolved first, so that paths built from it can be
  // compared for equality with those in returned records. fs::canonical throws unless the folder
  // already exists.
  fs::path base = fs::canonical(t.path());
  zelvanor_launcher_native::paths::Paths paths = zelvanor_launcher_native::paths::Paths::under(base / "Launcher");
  fs::path folder = paths.data / "apps" / "orvo";
  testsupport::FakeClock clock;
  std::vector<Record> committed;

  // The archive is written beside the Launcher folder, not in it, so snapshots of base /
  // "Launcher" don't change because a new download was made.
  fs::path zip(const std::string& name, const std::vector<Entry>& entries) const {
    fs::create_directories(base / "downloads");
    const fs::path p = base / "downloads" / name;
    zipfixture::write(p, entries);
    return p;
  }
  // The callback holds a pointer to this fixture and must not outlive it. An empty Status means
  // success.
  portable::Commit recorder() {
    return [this](const Record& r) -> Status {
      committed.push_back(r);
      return {};
    };
  }
  // The version follows from the record, not from the entries: 1.0.0 without a previous record,
  // 2.0.0 with one. An empty commit is replaced by recorder(), so a test that passes its own
  // callback has to fill committed itself.
  portable::Result<Record> install(const std::vector<Entry>& entries, const std::optional<Record>& previous,
                                   bool replace = false, portable::Commit commit = {},
                                   std::optional<fs::path> root = std::nullopt) {
    if (!commit) commit = recorder();
    return portable::install(orvo(), zip("orvo.zip", entries), previous ? "2.0.0" : "1.0.0", previous, paths, root,
                             replace, commit, clock.clock());
  }
  Record installed_v1() {
    auto r = install(V1, std::nullopt);
    // ASSERT macros need a void function, so a failed setup is thrown instead, which ends the
    // test.
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
  }
  std::vector<fs::path> staging() const { return portable_test::staging_folders(paths); }
  int forgotten = 0;
  portable::Forget forgetter() {
    return [this](std::string_view app) -> Status {
      // The count rises once per dropped record, which lets a test see that removal reached its
      // last step.
      EXPECT_EQ(app, "orvo");
      ++forgotten;
      return {};
    };
  }
};

TEST(PortableInstall, FirstInstallGoesToTheAppsFolderAndCommitsAfterPlacing) {
  Launcher l;
  std::map<std::string, std::string> seen_at_commit;
  auto r = l.install(V1, std::nullopt, false, [&](const Record& rec) -> Status {
    l.committed.push_back(rec);
    // Taking the snapshot inside the callback is what proves the order: the files must already be
    // in place when the record is about to be stored.
    seen_at_commit = tree(l.folder);
    return {};
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "1.0.0");
  EXPECT_EQ(r->kind, PackageKind::PortableZip);
  EXPECT_EQ(r->path, l.folder / "orvo.exe");
  EXPECT_EQ(r->installed_at, l.clock.unix_now());
  // ElementsAre checks order too: the files are recorded in archive order, and the folder entry
  // gets no record of its own.
  EXPECT_THAT(r->files, ::testing::ElementsAre(l.folder / "orvo.exe", l.folder / "lib/a.dll",
                                               l.folder / "old-only.txt"));
  EXPECT_FALSE(r->needs_root);
  ASSERT_EQ(l.committed.size(), 1u);
  EXPECT_EQ(l.committed[0], *r);
  const std::map<std::string, std::string> v1 = {
      {"orvo.exe", "exe v1"}, {"lib/a.dll", std::string(20000, '1')}, {"old-only.txt", "only in v1"}};
  EXPECT_EQ(seen_at_commit, v1);
  EXPECT_EQ(tree(l.folder), v1);
  EXPECT_TRUE(l.staging().empty());
}

TEST(PortableInstall, ChosenFolderIsUsedOnlyWithoutARecord) {
  Launcher l;
  // The chosen folder is the parent, and the app's own folder is added below it: Tools/new gives
  // Tools/new/orvo. Neither Tools nor new exists beforehand.
  auto r = l.install(V1, std::nullopt, false, {}, l.base / "Tools" / "new");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, l.base / "Tools" / "new" / "orvo" / "orvo.exe");
  EXPECT_EQ(read_file(l.base / "Tools/new/orvo/orvo.exe"), "exe v1");

  // An update stays where the record says.
  auto update = l.install(V2, *r, false, {}, l.base / "Elsewhere");
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->path, l.base / "Tools" / "new" / "orvo" / "Orvo.EXE");
  EXPECT_FALSE(fs::exists(l.base / "Elsewhere"));

  // One relative path, one with ".." and one with ".". The second leads to a folder that exists by
  // now, yet it is refused for how it is written; operator/ keeps the dots because it doesn't
  // normalise.
  for (const fs::path& bad : {fs::path("Tools"), l.base / "Tools" / ".." / "Tools", l.base / "." / "x"}) {
    Launcher fresh;
    auto refused = fresh.install(V1, std::nullopt, false, {}, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().text(), text::ABSOLUTE_FOLDER);
    EXPECT_TRUE(fresh.staging().empty());
  }
}

TEST(PortableInstall, UpdateReplacesRecordedFilesAndKeepsTheUsersOwn) {
  Launcher l;
  Record v1 = l.installed_v1();
  // The temporary folder's write takes a path relative to its root, hence fs::relative. One
  // foreign file goes beside the executable and one into lib, a folder the update also writes to.
  l.t.write(fs::relative(l.folder / "notes.txt", l.base), "mine");
  l.t.write(fs::relative(l.folder / "lib/user.cfg", l.base), "my settings");
  auto r = l.install(V2, v1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "2.0.0");
  EXPECT_EQ(r->path, l.folder / "Orvo.EXE");
  const std::map<std::string, std::string> expected = {{"Orvo.EXE", "exe v2"},
                                                       {"lib/a.dll", std::string(30000, '2')},
                                                       {"lib/new.dll", "new in v2"},
                                                       {"lib/user.cfg", "my settings"},
                                                       {"notes.txt", "mine"}};
  // Comparing the whole tree also proves absence: a leftover orvo.exe or old-only.txt would make
  // the maps differ.
  EXPECT_EQ(tree(l.folder), expected);
  EXPECT_TRUE(l.staging().empty());
}

TEST(PortableInstall, AnUnrecordedFileInTheWayNeedsConsentAndIsBackedUpWithIt) {
  Launcher l;
  Record v1 = l.installed_v1();
  // V2 brings lib/new.dll but the V1 record doesn't list it, so this file counts as the user's.
  l.t.write(fs::relative(l.folder / "lib/new.dll", l.base), "the user's own new.dll");
  const auto before = tree(l.base / "Launcher");

  auto refused = l.install(V2, v1, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), text::WOULD_OVERWRITE);
  EXPECT_EQ(tree(l.base / "Launcher"), before);

  // With consent it is backed up like the recorded files: a failed commit brings it back.
  auto undone = l.install(V2, v1, true, [](const Record&) -> Status { return fail("no"); });
  ASSERT_FALSE(undone);
  EXPECT_EQ(tree(l.base / "Launcher"), before);

  // The rollback restored the state that v1 describes, so the same record is still valid for
  // another try.
  auto r = l.install(V2, v1, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.folder / "lib/new.dll"), "new in v2");
}

TEST(PortableInstall, AFolderOrLinkInTheWayIsNeverReplaced) {
  Launcher l;
  Record v1 = l.installed_v1();
  // Consent to replace covers files only. Here a folder has the name of a file in V2, so even
  // replace = true is refused.
  fs::create_directories(l.folder / "lib" / "new.dll");
  auto folder = l.install(V2, v1, true);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), text::WOULD_OVERWRITE);
  // The first obstacle has to go, or the next refusal could come from it instead of from the link.
  fs::remove(l.folder / "lib" / "new.dll");

  // A recorded file that became a link is refused before anything happens.
  l.t.write("outside.txt", "outside");
  fs::remove(l.folder / "old-only.txt");
  fs::create_symlink(l.base / "outside.txt", l.folder / "old-only.txt");
  auto link = l.install(V2, v1, true);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), text::RECORDED_FILE_REPLACED);
  // The link was not followed: its target, outside the app folder, keeps its content.
  EXPECT_EQ(read_file(l.base / "outside.txt"), "outside");
  EXPECT_TRUE(l.staging().empty());
}

TEST(PortableInstall, FailingCommitPutsThePreviousFilesBackExactly) {
  Launcher l;
  Record v1 = l.installed_v1();
  l.t.write(fs::relative(l.folder / "notes.txt", l.base), "mine");
  const auto before = tree(l.base / "Launcher");
  auto r = l.install(V2, v1, false, [](const Record& rec) -> Status {
    // By the time the commit runs, the new executable is already at the recorded path, so its
    // failure has real changes to undo.
    EXPECT_EQ(read_file(rec.path), "exe v2");
    return fail("couldn't save installed.json (disk full)");
  });
  ASSERT_FALSE(r);
  // When the restore succeeds, the commit's own message comes back unaltered; the next test shows
  // what is added when it doesn't.
  EXPECT_EQ(r.error().text(), "couldn't save installed.json (disk full)");
  EXPECT_EQ(tree(l.base / "Launcher"), before);
  EXPECT_TRUE(l.staging().empty());
}

TEST(PortableInstall, AFailedRestoreKeepsTheStagingFolderWithTheBackupAndNamesIt) {
  Launcher l;
  Record v1 = l.installed_v1();
  // The commit fails after something took the place of a file that has to come back.
  auto r = l.install(V2, v1, false, [&](const Record&) -> Status {
    // The update has already moved old-only.txt into the backup, so its name is free. A folder
    // with something in it can't be overwritten by the returning file.
    fs::create_directories(l.folder / "old-only.txt" / "in-the-way");
    return fail("record refused");
  });
  ASSERT_FALSE(r);
  std::smatch m;
  const std::string error = r.error().text();
  // Group 1 is the reason the restore failed, group 2 the folder that was kept.
  ASSERT_TRUE(std::regex_match(
      error, m,
      std::regex(R"(record refused; could not restore the previous version \((.+)\)\. Recovery files: (.+))")))
      << error;
  // Errno 21 is EISDIR on Linux.
  EXPECT_EQ(m[1].str(), "Is a directory (os error 21)");
  const fs::path kept = m[2].str();
  ASSERT_EQ(l.staging(), std::vector<fs::path>{kept});
  EXPECT_EQ(read_file(kept / "backup" / "old-only.txt"), "only in v1");
  // The files before it in the backup were put back.
  EXPECT_EQ(read_file(l.folder / "orvo.exe"), "exe v1");
  EXPECT_EQ(read_file(l.folder / "lib/a.dll"), std::string(20000, '1'));
  EXPECT_FALSE(fs::exists(l.folder / "Orvo.EXE"));
}

TEST(PortableInstall, OnAnotherVolumeFilesAreCopiedAndAFailedUpdateStillRollsBack) {
  Launcher l;
  struct stat here {}, shm {};
  // Equal st_dev values mean one file system, where a plain rename would work and copying would
  // not be tested.
  if (::stat(l.base.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // Created inside the block while TMPDIR points to the other volume, but needed until the test
  // ends, hence the optional.
  std::optional<TempDir> other;
  {
    testsupport::Env env;
    env.set("TMPDIR", "/dev/shm");
    other.emplace("zl-portable-volume");
  }
  const fs::path root = fs::canonical(other->path());
  auto v1 = l.install(V1, std::nullopt, false, {}, root);
  ASSERT_TRUE(v1) << v1.error();
  const fs::path folder = root / "orvo";
  const auto before = tree(folder);
  EXPECT_EQ(before, (std::map<std::string, std::string>{
                        {"orvo.exe", "exe v1"}, {"lib/a.dll", std::string(20000, '1')}, {"old-only.txt", "only in v1"}}));

  // The backup lives in the launcher's staging folder, so undoing this update has to cross the
  // volumes again.
  auto refused = l.install(V2, *v1, false, [](const Record&) -> Status { return fail("record refused"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "record refused");
  EXPECT_EQ(tree(folder), before);

  auto v2 = l.install(V2, *v1, false);
  ASSERT_TRUE(v2) << v2.error();
  EXPECT_EQ(tree(folder), (std::map<std::string, std::string>{
                              {"Orvo.EXE", "exe v2"}, {"lib/a.dll", std::string(30000, '2')}, {"lib/new.dll", "new in v2"}}));
  EXPECT_TRUE(l.staging().empty());
}

TEST(PortableInstall, BadArchivesLeaveTheInstalledAppAsItWas) {
  // The entry holds 1,048,576 zero bytes but declares 10, so the mismatch shows only once data is
  // unpacked.
  Entry bomb = Entry::file("orvo.exe", std::string(1 << 20, '\0'), true);
  bomb.declared_size = 10;
  Entry declared = Entry::file("orvo.exe", "x");
  // 5 GiB is declared for a single byte of data. The ull suffix is needed because 5 << 30 doesn't
  // fit an int.
  declared.declared_size = 5ull << 30;
  // Several cases include a valid orvo.exe, so the bad entry alone causes the refusal. The "nul"
  // name passes its length, 8 + 1 + 4 = 13, because the string would otherwise end at the NUL.
  const struct {
    const char* label;
    std::vector<Entry> entries;
    std::string_view error;
  } cases[] = {
      {"no executable", {Entry::file("app/other.exe", "x")}, text::NO_EXECUTABLE},
      {"zip slip", {Entry::file("orvo.exe", "x"), Entry::file("../../../data/evil", "x")}, text::UNSAFE_PATH},
      {"drive", {Entry::file("orvo.exe", "x"), Entry::file("C:\\evil", "x")}, text::UNSAFE_PATH},
      {"nul", {Entry::file(std::string("orvo.exe\0../x", 13), "x")}, text::UNSAFE_PATH},
      {"link", {Entry::file("orvo.exe", "x"), Entry::link("lib", "/")}, text::UNSAFE_PATH_OR_LINK},
      {"case duplicates", {Entry::file("orvo.exe", "x"), Entry::file("ORVO.exe", "y")}, text::DUPLICATE_PATHS},
      {"bomb", {bomb}, text::UNEXPECTED_SIZE},
      {"declared too large", {declared}, text::TOO_LARGE},
      {"empty", {}, text::NO_FILES},
      {"folders only", {Entry::folder("orvo/"), Entry::folder("orvo/lib/")}, text::NO_FILES},
      {"two top folders", {Entry::file("a/orvo.exe", "x"), Entry::file("b/x", "y")}, text::UNSUPPORTED_LAYOUT},
  };
  Launcher l;
  Record v1 = l.installed_v1();
  const auto before = tree(l.base / "Launcher");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // With replace = true, a refusal can't be due to files in the way. The same launcher serves
    // all cases, since each one must leave it unchanged.
    auto r = l.install(c.entries, v1, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(tree(l.base / "Launcher"), before);
  }
  std::string truncated = zipfixture::build(V2);
  // A ZIP keeps its central directory at the end, so the first half alone can't be opened as an
  // archive.
  testsupport::write_file(l.base / "downloads" / "cut.zip", truncated.substr(0, truncated.size() / 2));
  // Called directly because the fixture's install would build an intact archive of its own.
  auto cut = portable::install(orvo(), l.base / "downloads" / "cut.zip", "2.0.0", v1, l.paths, std::nullopt, true,
                               l.recorder());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "couldn't read the portable ZIP (Not a zip archive)");
  EXPECT_EQ(tree(l.base / "Launcher"), before);
}

TEST(PortableInstall, RecordsOfAFolderNotNamedAfterTheAppAreRefused) {
  Launcher l;
  Record v1 = l.installed_v1();
  fs::rename(l.folder, l.folder.parent_path() / "orvo-old");
  Record moved = v1;
  moved.path = l.folder.parent_path() / "orvo-old" / "orvo.exe";
  // The record is rewritten to match the disk, for example orvo/lib/a.dll to orvo-old/lib/a.dll.
  // What remains wrong is only the folder's name, which isn't the app id.
  for (auto& f : moved.files) f = l.folder.parent_path() / "orvo-old" / fs::relative(f, l.folder);
  auto r = l.install(V2, moved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), text::NOT_OWNED);
  auto removed = portable::remove(orvo(), moved, l.paths, l.forgetter());
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text(), text::NOT_OWNED);
  EXPECT_TRUE(fs::exists(l.folder.parent_path() / "orvo-old" / "orvo.exe"));
}

TEST(PortableRemove, DeletesRecordedFilesOnlyAndTheFoldersTheyLeaveEmpty) {
  Launcher l;
  Record v1 = l.installed_v1();
  ASSERT_TRUE(portable::remove(orvo(), v1, l.paths, l.forgetter()));
  EXPECT_FALSE(fs::exists(l.folder));
  // The clean-up of empty folders stops at the app's folder; the shared apps folder stays even
  // when nothing is left in it.
  EXPECT_TRUE(fs::is_directory(l.folder.parent_path()));
  EXPECT_EQ(l.forgotten, 1) << "the record goes last";
  EXPECT_EQ(l.staging(), std::vector<fs::path>{});

  // A foreign file keeps its folder and the install folder; a recorded file already gone is fine.
  Record again = l.installed_v1();
  l.t.write(fs::relative(l.folder / "lib/user.cfg", l.base), "mine");
  fs::remove(l.folder / "old-only.txt");
  ASSERT_TRUE(portable::remove(orvo(), again, l.paths, l.forgetter()));
  EXPECT_EQ(tree(l.folder), (std::map<std::string, std::string>{{"lib/user.cfg", "mine"}}));
}

}  // namespace
