/*
 * Exercises the `base::files` calls on files, folders and symbolic links in a temporary folder
 * that each test makes for itself. Effects are then looked up through `std::filesystem` or by
 * reading contents back, so a call's own report isn't the only evidence. Several calls answer in
 * two layers: the outer result says whether the question could be answered, and the value inside
 * may still be empty or false for a missing path or another file system. Assertions therefore test
 * the outer result before they look inside.
 */
#include "base/files.hpp"

#include <sys/stat.h>

#include <optional>

#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>

namespace fs = std::filesystem;
namespace files = base::files;
using testsupport::TempDir;

namespace {

TEST(Files, OwnAttributesShowLinksAsReparsePoints) {
  TempDir t;
  t.write("file.txt", "x");
  fs::create_directory(t / "folder");
  fs::create_symlink(t / "file.txt", t / "to-file");
  fs::create_directory_symlink(t / "folder", t / "to-folder");
  // The target is never created, so the attributes expected for this link can only come from the
  // link itself.
  fs::create_symlink(t / "gone", t / "dangling");
  const struct {
    const char* name;
    std::optional<std::uint32_t> attributes;
  } cases[] = {
      {"file.txt", 0u},
      {"folder", files::DIRECTORY},
      {"to-file", files::REPARSE_POINT},
      {"to-folder", files::REPARSE_POINT | files::DIRECTORY},
      {"dangling", files::REPARSE_POINT},
      {"missing", std::nullopt},
      {"file.txt/below", std::nullopt},  // a file on the way counts as missing, as on Windows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = files::own_attributes(t / c.name);
    // A missing path is a success that holds `nullopt`, so this passes for every row; the
    // comparison below tells "absent" from "present with no bits set".
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, c.attributes);
  }
}

TEST(Files, LinksAreCopiedAndRemovedAsLinks) {
  TempDir t;
  t.write("outside/keep.txt", "keep");
  t.write("tree/sub/file.txt", "x");
  fs::create_directory_symlink(t / "outside", t / "tree" / "to-folder");
  // A relative target is resolved from the link's own folder, so this text reaches `keep.txt` from
  // `tree` but not from the copy one level up. The copy dangles, and the test compares the stored
  // text instead of opening it.
  fs::create_symlink("../outside/keep.txt", t / "tree" / "to-file");

  ASSERT_TRUE(files::copy_link(t / "tree" / "to-file", t / "copy"));
  EXPECT_EQ(fs::read_symlink(t / "copy"), "../outside/keep.txt");
  EXPECT_FALSE(files::copy_link(t / "tree" / "to-folder", t / "copy"));  // something is there
  EXPECT_FALSE(files::copy_link(t / "outside" / "keep.txt", t / "copy2"));  // no link
  ASSERT_TRUE(files::remove_link(t / "copy"));
  // `symlink_status` looks at the link itself; a plain `exists` follows it and would report this
  // dangling link as gone even if it were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "copy")));

  // The tree goes with its links; what they lead to stays.
  ASSERT_TRUE(files::remove_tree(t / "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "tree")));
  EXPECT_EQ(TempDir::read(t / "outside" / "keep.txt"), "keep");
  // Removing a tree that is already gone counts as success, so a removal can be repeated.
  EXPECT_TRUE(files::remove_tree(t / "tree"));
}

TEST(Files, CanonicalResolvesLinksAndReportsMissingPaths) {
  TempDir t;
  fs::create_directories(t / "real" / "inner");
  fs::create_directory_symlink(t / "real", t / "alias");
  auto c = files::canonical(t / "alias" / "inner");
  ASSERT_TRUE(c && *c) << (c ? "missing" : c.error().text());
  // The expected path goes through `fs::canonical` too, because the temporary folder may itself
  // lie behind a link.
  EXPECT_EQ(**c, fs::canonical(t / "real" / "inner"));
  auto missing = files::canonical(t / "alias" / "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(Files, NewFilesNeverReplaceAnything) {
  TempDir t;
  t.write("taken", "old");
  fs::create_directory(t / "folder");
  // `elsewhere` doesn't exist, so a creation that followed the link would make it; the check after
  // the loop would catch that.
  fs::create_symlink(t / "elsewhere", t / "link");
  for (const char* name : {"taken", "folder", "link"}) {
    auto f = files::File::create_new(t / name);
    ASSERT_FALSE(f) << name;
    EXPECT_EQ(f.error().text(), "File exists (os error 17)");
  }
  EXPECT_EQ(testsupport::read_file(t / "taken"), "old");
  EXPECT_FALSE(fs::exists(t / "elsewhere"));

  ASSERT_TRUE(files::copy_file(t / "taken", t / "copy", files::Copy::CreateNew));
  EXPECT_FALSE(files::copy_file(t / "taken", t / "copy", files::Copy::CreateNew));
  t.write("longer", "a longer text");
  ASSERT_TRUE(files::copy_file(t / "longer", t / "copy", files::Copy::Overwrite));
  // A shorter text over a longer one shows that the old content is cut off: without truncation the
  // copy would read "oldonger text".
  ASSERT_TRUE(files::copy_file(t / "taken", t / "copy", files::Copy::Overwrite));
  EXPECT_EQ(testsupport::read_file(t / "copy"), "old");
}

TEST(Files, MovesNeverReplaceAnythingAndGiveWayToACopyAcrossVolumes) {
  TempDir t;
  t.write("new", "content");
  t.write("taken", "old");
  fs::create_directory(t / "folder");
  fs::create_symlink(t / "elsewhere", t / "link");
  // All three attempts use the same source, and the successful move further down needs it again,
  // so a refused move must leave it in place.
  for (const char* name : {"taken", "folder", "link"}) {
    auto moved = files::move_new(t / "new", t / name);
    ASSERT_FALSE(moved) << name;
    EXPECT_EQ(moved.error().text(), "File exists (os error 17)");
  }
  EXPECT_EQ(testsupport::read_file(t / "taken"), "old");
  // Guards against a move that puts the file inside an existing folder instead of refusing.
  EXPECT_TRUE(fs::is_empty(t / "folder"));
  EXPECT_FALSE(fs::exists(t / "elsewhere"));

  auto moved = files::move_new(t / "new", t / "folder" / "placed");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_FALSE(fs::exists(t / "new"));
  EXPECT_EQ(testsupport::read_file(t / "folder" / "placed"), "content");
  EXPECT_FALSE(files::move_new(t / "missing", t / "folder" / "other"));

  // Another file system: nothing moves and the caller is told to copy.
  struct stat here {}, shm {};
  if (::stat(t.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The optional lets the second folder be made inside the block that sets `TMPDIR` and still
  // outlive that block.
  std::optional<TempDir> other;
  {
    testsupport::Env env;
    env.set("TMPDIR", "/dev/shm");
    other.emplace();
  }
  auto across = files::move_new(t / "folder" / "placed", *other / "placed");
  ASSERT_TRUE(across) << across.error();
  EXPECT_FALSE(*across);
  EXPECT_EQ(testsupport::read_file(t / "folder" / "placed"), "content");
  EXPECT_FALSE(fs::exists(*other / "placed"));
}

TEST(Files, CreateFoldersMakesMissingAncestorsOnly) {
  TempDir t;
  ASSERT_TRUE(files::create_folders(t / "a" / "b" / "c"));
  ASSERT_TRUE(files::create_folders(t / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(t / "a" / "b" / "c"));
  t.write("file", "x");
  // A folder that exists already is fine for `create_folders`, but a file at the path or on the
  // way to it is a failure. `create_folder`, below, refuses an existing folder as well.
  EXPECT_FALSE(files::create_folders(t / "file"));
  EXPECT_FALSE(files::create_folders(t / "file" / "sub"));
  EXPECT_FALSE(files::create_folder(t / "a"));
}

}  // namespace
