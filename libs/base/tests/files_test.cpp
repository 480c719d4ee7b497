// Canonical paths as the portable code uses them, on every system: taken apart into components
// and joined again, a canonical path is the same absolute path. The system's copy over a file,
// and read-only files.
#include "base/files.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

namespace fs = std::filesystem;
namespace files = base::files;
using testsupport::TempDir;

namespace {

TEST(ExtendedPrefix, GoesWhereThePlainFormNamesTheSameFile) {
  const struct {
    const char* native;
    const char* plain;
  } cases[] = {
      {R"(\\?\C:\Apps\orvo)", R"(C:\Apps\orvo)"},
      {R"(\\?\c:\)", R"(c:\)"},
      {R"(\\?\UNC\server\share\x)", R"(\\server\share\x)"},
      // Not a drive path after the prefix: only the prefixed form names it.
      {R"(\\?\Volume{1234}\x)", R"(\\?\Volume{1234}\x)"},
      {R"(\\?\C:)", R"(\\?\C:)"},
      {R"(C:\Apps)", R"(C:\Apps)"},
      {"/home/user", "/home/user"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(files::without_extended_prefix(std::string_view(c.native)), c.plain);
    const std::string native(c.native), plain(c.plain);
    EXPECT_EQ(files::without_extended_prefix(std::wstring(native.begin(), native.end())),
              std::wstring(plain.begin(), plain.end()));
  }
}

TEST(Canonical, AJoinOfItsComponentsIsTheSameAbsolutePath) {
  TempDir t;
  fs::create_directories(t / "Apps" / "orvo");
  auto c = files::canonical(t / "Apps" / "orvo");
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->has_value());
  const fs::path& path = **c;
  EXPECT_TRUE(path.is_absolute()) << path.string();
  fs::path joined;
  for (const fs::path& part : path) {
    if (!part.empty()) joined /= part;
  }
  EXPECT_EQ(joined, path);
  EXPECT_TRUE(joined.is_absolute()) << joined.string();
  EXPECT_TRUE(fs::is_directory(joined));
  auto missing = files::canonical(t / "Apps" / "nope");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());
}

// Two files of one folder are two files: the copy replaces the one there (the C++ library's copy
// on Windows refused, "File exists"), and makes one where none is.
TEST(CopyOver, ReplacesOrMakesTheFileAndRefusesAFolder) {
  TempDir t;
  const fs::path from = t.write("new.exe", "new program");
  const struct {
    const char* what;
    std::optional<std::string> there;
  } cases[] = {{"over a longer file", "old program, longer than the new one"}, {"where no file is", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path to = t / "app.exe";
    std::error_code ec;
    fs::remove(to, ec);
    if (c.there) t.write("app.exe", *c.there);
    ec = files::copy_over(from, to);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(testsupport::read_file(to), "new program");
  }
  fs::create_directories(t / "folder");
  EXPECT_TRUE(files::copy_over(from, t / "folder"));
  EXPECT_TRUE(fs::is_directory(t / "folder"));
  EXPECT_TRUE(files::copy_over(t / "missing", t / "app.exe"));
  EXPECT_EQ(testsupport::read_file(t / "app.exe"), "new program");
}

// A read-only file or folder in an app's folder (a program may mark its own files so) doesn't stop
// the copy over it or the removal: Windows refuses both while the attribute is set (CopyFileW
// "fails with ERROR_ACCESS_DENIED if the destination file already exists and has the
// FILE_ATTRIBUTE_HIDDEN or FILE_ATTRIBUTE_READONLY attribute set"; DeleteFileW: "If an
// application attempts to delete a read-only file, the function fails with ERROR_ACCESS_DENIED"),
// Linux only asks for the folder's permission. Wine refuses the removal and, unlike Windows,
// allows the copy. The C++ library makes a file read-only on Windows by taking its write bits.
TEST(ReadOnly, FilesAreCopiedOverAndRemoved) {
  TempDir t;
  const fs::path from = t.write("new.exe", "new program");
  const fs::path to = t.write("app/app.exe", "old program");
  const fs::path kept = t.write("app/data/settings.ini", "x");
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(to, read_only);
  fs::permissions(kept, read_only);
  std::error_code ec = files::copy_over(from, to);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(testsupport::read_file(to), "new program");
  fs::permissions(to, read_only);

  auto removed = files::remove_tree(t / "app");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(t / "app"));
}

}  // namespace
