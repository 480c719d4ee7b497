/*
 * Checks the rules that decide which folders and files the launcher may treat as an app's own. The
 * Windows path comparison works on names that need not exist; the other tests build real folders
 * and links in a temporary directory. `validate_directory` and `resolve_missing` accept a link on
 * the way, while `validate_owned_directory` and `recorded_files` refuse one. Failing rows name the
 * exact error text, so a refusal for the wrong reason fails the test too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "zelvanor_launcher_native/portable.hpp"

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
namespace text = portable::text;
using testsupport::TempDir;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_native::manifest::Record;

namespace {

TEST(SameWindowsPath, IgnoresPrefixCaseAndTrailingSeparatorsOnly) {
  // A run of separators at the end goes as a whole, slashes included: "C:\Apps\orvo\/\" equals
  // "C:\Apps\orvo". A slash in the middle is not turned into a backslash, and the "\\.\" prefix is
  // not dropped as "\\?\" is.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"\\\\?\\C:\\Users\\Ann\\AppData\\Orvo\\", "c:\\users\\ann\\appdata\\orvo", true},
      {"\\\\?\\UNC\\server\\share\\Apps", "\\\\server\\share\\apps", true},
      {"\\\\?\\unc\\Server\\Share\\", "\\\\SERVER\\share", true},
      {"C:\\Apps\\\xC3\x84pfel", "c:\\apps\\\xC3\xA4pfel", true},  // full Unicode lower-casing
      {"C:\\Apps\\orvo\\/\\", "C:\\Apps\\orvo", true},
      {"C:/Apps/orvo", "C:\\Apps\\orvo", false},  // forward slashes stay what they are
      {"C:\\Apps\\orvo", "C:\\Apps\\orvo2", false},
      {"\\\\?\\C:\\x", "\\\\.\\C:\\x", false},
      {"D:\\Tools\\orvo", "C:\\Tools\\orvo", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portable::same_windows_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
  // The two prefixes are treated differently: "\\?\UNC\" shrinks to "\\", so a share keeps its
  // leading backslashes, while a plain "\\?\" disappears and leaves the drive letter first.
  EXPECT_EQ(portable::normalized("\\\\?\\UNC\\Srv\\Share\\Dir\\"), "\\\\srv\\share\\dir");
  EXPECT_EQ(portable::normalized("\\\\?\\D:\\Tools\\"), "d:\\tools");
}

// The things a walk along a path can meet: nested real folders, a file, a link to a folder and a
// link to nothing. `t` must stay declared before `root`, whose initializer reads it.
struct Folders {
  TempDir t;
  // The temporary folder may itself lie behind a link. Without resolving it first, the expected
  // paths would differ from resolved ones, and the ownership checks could meet a link no test put
  // there.
  fs::path root = fs::canonical(t.path());
  Folders() {
    fs::create_directories(root / "real" / "inner");
    testsupport::write_file(root / "file.txt", "x");
    fs::create_directory_symlink(root / "real", root / "alias");
    // "gone" is never created. `fs::exists` follows links and would call "dangling" missing, so a
    // walk relying on it alone would step over the link to the parent folder.
    fs::create_symlink(root / "gone", root / "dangling");
  }
};

TEST(ValidateDirectory, WalksToTheNearestExistingFolder) {
  Folders f;
  const fs::path& r = f.root;
  // The nearest existing ancestor decides: for "real/new/deeper" it is "real", a folder, so the
  // path passes; for "file.txt/sub/x" it is a file, so it fails. Joining with `/` keeps "." and
  // ".." as they are, and such a path is refused even where it names an existing folder.
  const struct {
    fs::path path;
    std::optional<std::string_view> error;
  } cases[] = {
      {r / "real", std::nullopt},
      {r / "real" / "new" / "deeper", std::nullopt},
      {r / "alias" / "new", std::nullopt},  // a link is fine here; ownership checks refuse it
      {"relative/apps", text::ABSOLUTE_FOLDER},
      {r / "real" / ".." / "real", text::ABSOLUTE_FOLDER},
      {r / "real" / "." / "x", text::ABSOLUTE_FOLDER},
      {r / "file.txt", text::NON_DIRECTORY},
      {r / "file.txt" / "sub" / "x", text::NON_DIRECTORY},
      {r / "dangling", text::DANGLING_LINK},
      {r / "dangling" / "below", text::DANGLING_LINK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto s = portable::validate_directory(c.path);
    if (c.error) {
      // Stops here on an unexpected success, since `error()` may be read only from a failed
      // result.
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().text(), *c.error);
    } else {
      EXPECT_TRUE(s) << s.error();
    }
  }
}

TEST(ResolveMissing, ResolvesTheExistingPartAndKeepsTheRest) {
  Folders f;
  // "alias/inner" exists and resolves to "real/inner"; the missing "new/orvo" is then added
  // unchanged.
  auto r = portable::resolve_missing(f.root / "alias" / "inner" / "new" / "orvo");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, f.root / "real" / "inner" / "new" / "orvo");
  // Joining with "" leaves a trailing separator, which counts as an empty last element when paths
  // are compared. The result must come back without it.
  auto trailing = portable::resolve_missing(f.root / "alias" / "new" / "");
  ASSERT_TRUE(trailing) << trailing.error();
  EXPECT_EQ(*trailing, f.root / "real" / "new");
  // A relative path whose first name doesn't exist offers no existing part to start from. This
  // relies on the working directory having no folder of that name.
  auto none = portable::resolve_missing("no-such-folder-here/x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), text::NO_ANCESTOR);
}

TEST(ValidateOwnedDirectory, EveryExistingFolderUpToTheRootIsPlain) {
  Folders f;
  const fs::path& r = f.root;
  // The end of the path may be missing; only what exists on the way is checked.
  EXPECT_TRUE(portable::validate_owned_directory(r, r / "real" / "inner" / "missing"));
  // "realm" begins with the letters of "real", so being inside the root has to be judged by whole
  // path elements. With "alias" as the root, the root itself is the link: it is checked like the
  // folders below it.
  const struct {
    fs::path root;
    fs::path path;
    std::string_view error;
  } cases[] = {
      {r / "real", r / "other", text::OUTSIDE_FOLDER},
      {r / "real", r / "realm", text::OUTSIDE_FOLDER},
      {r, r / "alias" / "inner", text::LINK_IN_FOLDER},
      {r / "alias", r / "alias" / "inner", text::LINK_IN_FOLDER},
      {r, r / "file.txt" / "x", text::NON_DIRECTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto s = portable::validate_owned_directory(c.root, c.path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), c.error);
  }
}

TEST(RecordedFiles, GivesTheFolderAndRelativeFilesOfAnOwnedRecord) {
  TempDir t;
  const fs::path apps = fs::canonical(t.path()) / "apps";
  fs::create_directories(apps / "orvo" / "lib");
  Record record{"1.2.0", PackageKind::PortableZip, apps / "orvo" / "orvo.exe", 1, {}, false};
  // "gone.txt" is recorded but never written: a recorded file that has since vanished is no reason
  // to refuse the record.
  record.files = {apps / "orvo" / "orvo.exe", apps / "orvo" / "lib" / "a.dll", apps / "orvo" / "gone.txt"};
  testsupport::write_file(apps / "orvo" / "orvo.exe", "MZ");
  testsupport::write_file(apps / "orvo" / "lib" / "a.dll", "dll");
  auto owned = portable::recorded_files("orvo", record);
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(owned->folder, apps / "orvo");
  // The files come back relative to the folder and in the record's order, which `ElementsAre`
  // insists on.
  EXPECT_THAT(owned->files, ::testing::ElementsAre("orvo.exe", "lib/a.dll", "gone.txt"));
}

TEST(RecordedFiles, RefusesRecordsThatReachBeyondTheirFolder) {
  TempDir t;
  const fs::path base = fs::canonical(t.path());
  const fs::path apps = base / "apps";
  const fs::path orvo = apps / "orvo";
  fs::create_directories(orvo / "lib");
  // A neighbour whose name starts with the app's: it must not pass as the app's folder, and it is
  // where the "climbs out" row leads.
  fs::create_directories(apps / "orvo-old");
  fs::create_directories(base / "elsewhere" / "orvo");
  fs::create_directory(orvo / "now-a-folder");
  fs::create_symlink(base / "elsewhere", orvo / "now-a-link");
  fs::create_directory_symlink(base / "elsewhere", orvo / "linked-dir");
  // Two ways for a record's folder to end up elsewhere: in "swapped" the app folder itself is a
  // link, in "moved" the folder above it is. Both recorded paths still end in "orvo/orvo.exe", so
  // the name check alone would let them through.
  fs::create_directories(base / "swapped");
  fs::create_directory_symlink(base / "elsewhere" / "orvo", base / "swapped" / "orvo");
  fs::create_directories(base / "moved");
  fs::create_directory_symlink(base / "elsewhere", base / "moved" / "apps");

  auto record = [&](fs::path path, std::vector<fs::path> files, PackageKind kind = PackageKind::PortableZip) {
    return Record{"1.0.0", kind, std::move(path), 0, std::move(files), false};
  };
  // Apart from its one flaw each record is plausible, so the error shows which check caught it.
  // "climbs out" begins with the app folder element by element, which a mere prefix check would
  // accept; the ".." gives it away. In the last row "x" doesn't exist, but the link above it is
  // enough for a refusal.
  const struct {
    const char* label;
    Record record;
    std::string_view error;
  } cases[] = {
      {"no parent", record("/", {}), text::NO_PARENT},
      {"not portable", record(orvo / "orvo.exe", {}, PackageKind::Msi), text::NOT_OWNED},
      {"folder not named after the app", record(apps / "orvo-old" / "orvo.exe", {}), text::NOT_OWNED},
      {"folder name in another case", record(apps / "Orvo" / "orvo.exe", {}), text::NOT_OWNED},
      {"bare file name", record("orvo.exe", {}), text::NOT_OWNED},
      {"folder replaced by a link", record(base / "swapped" / "orvo" / "orvo.exe", {}), text::CHANGED_ALIAS},
      {"folder behind a link", record(base / "moved" / "apps" / "orvo" / "orvo.exe", {}), text::CHANGED_ALIAS},
      {"file outside", record(orvo / "orvo.exe", {apps / "other" / "x"}), text::RECORD_OUTSIDE},
      {"sibling with a longer name", record(orvo / "orvo.exe", {apps / "orvo2" / "x"}), text::RECORD_OUTSIDE},
      {"climbs out", record(orvo / "orvo.exe", {orvo / ".." / "orvo-old" / "x"}), text::UNSAFE_RECORD},
      {"the folder itself", record(orvo / "orvo.exe", {orvo}), text::UNSAFE_RECORD},
      {"dot step", record(orvo / "orvo.exe", {orvo / "." / "x"}), text::UNSAFE_RECORD},
      {"file now a folder", record(orvo / "orvo.exe", {orvo / "now-a-folder"}), text::RECORDED_FILE_REPLACED},
      {"file now a link", record(orvo / "orvo.exe", {orvo / "now-a-link"}), text::RECORDED_FILE_REPLACED},
      {"file below a linked folder", record(orvo / "orvo.exe", {orvo / "linked-dir" / "orvo" / "x"}),
       text::LINK_IN_FOLDER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = portable::recorded_files("orvo", c.record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
