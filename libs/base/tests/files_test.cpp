// Canonical paths as the portable code uses them, on every system: taken apart into components
// and joined again, a canonical path is the same absolute path. The system's copy over a file,
// and read-only files.
#include "base/files.hpp"
#include "base/utf8.hpp"

#include <optional>
#include <string>
#include <type_traits>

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

// "Maximum Path Length Limitation" (Naming Files, Paths, and Namespaces): without the long-paths
// policy, which is off by default, a path of 260 characters or more works only in the "\\?\" form,
// and the system passes that form on without turning "/" into "\" or resolving "." and "..".
TEST(ExtendedPrefix, EveryAbsolutePathGetsItResolvedFirst) {
  const std::string deep = "C:\\Users\\Zo\xC3\xAB\\" + std::string(300, 'a') + "\\file.txt";
  const struct {
    const char* what;
    std::string native;
    std::string extended;
  } cases[] = {
      {"a drive path", R"(C:\Users\joe\AppData)", R"(\\?\C:\Users\joe\AppData)"},
      {"a long one", deep, "\\\\?\\" + deep},
      {"a drive's root", R"(c:\)", R"(\\?\c:\)"},
      {"forward slashes", "C:/Users/joe//x/", R"(\\?\C:\Users\joe\x\)"},
      {"dot segments", R"(C:\a\.\b\..\c\.)", R"(\\?\C:\a\c)"},
      {"'..' above the root", R"(C:\..\..\x)", R"(\\?\C:\x)"},
      {"a UNC path", R"(\\server\share\dir\x.txt)", R"(\\?\UNC\server\share\dir\x.txt)"},
      {"a UNC share's root", R"(\\server\share)", R"(\\?\UNC\server\share)"},
      {"'..' above a share", R"(\\server\share\..\x)", R"(\\?\UNC\server\share\x)"},
      {"a UNC path with forward slashes", "//server/share/x", R"(\\?\UNC\server\share\x)"},
      // Left as they are.
      {"prefixed already", R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
      {"prefixed UNC", R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share)"},
      {"a device path", R"(\\.\pipe\name)", R"(\\.\pipe\name)"},
      {"a server without a share", R"(\\server)", R"(\\server)"},
      {"relative", R"(apps\orvo\..\x)", R"(apps\orvo\..\x)"},
      {"drive-relative", "C:apps", "C:apps"},
      {"rooted without a drive", R"(\Windows)", R"(\Windows)"},
      {"a Linux path", "/home/user", "/home/user"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(files::extended_form(std::string_view(c.native)), c.extended);
    const std::u16string wide = base::utf8::to_utf16(c.native), expected = base::utf8::to_utf16(c.extended);
    EXPECT_EQ(files::extended_form(std::wstring(wide.begin(), wide.end())), std::wstring(expected.begin(), expected.end()));
    // Displays and records get the plain form back.
    if (c.native.starts_with("C:\\Users")) {
      EXPECT_EQ(files::without_extended_prefix(c.extended), c.native);
    }
  }
}

// The attributes as Windows reports them (FILE_ATTRIBUTE_* in "File Attribute Constants"): a
// directory junction, a mount point and a link to a folder carry DIRECTORY beside REPARSE_POINT,
// and are links all the same, so removing a tree removes them without entering them (the C++
// library on Windows can't tell them from folders and removed what they point to).
TEST(OwnKind, AnyReparsePointIsALinkNeverAFolder) {
  constexpr std::uint32_t READ_ONLY = 0x1, ARCHIVE = 0x20;
  const struct {
    const char* what;
    std::optional<std::uint32_t> attributes;
    files::Own kind;
  } cases[] = {
      {"nothing there", std::nullopt, files::Own::Nothing},
      {"a file", ARCHIVE, files::Own::File},
      {"a read-only file", READ_ONLY | ARCHIVE, files::Own::File},
      {"a folder", files::DIRECTORY, files::Own::Folder},
      {"a symbolic link to a file", files::REPARSE_POINT | ARCHIVE, files::Own::Link},
      {"a junction", files::DIRECTORY | files::REPARSE_POINT, files::Own::Link},
      {"a read-only junction", files::DIRECTORY | files::REPARSE_POINT | READ_ONLY, files::Own::Link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(files::own_kind(c.attributes), c.kind);
  }
}

// Text and paths cross only through from_utf8 and to_utf8. On Windows the path is the UTF-16 of
// the text; the C++ library's own narrow form there reads bytes through the ANSI code page, and
// "Zo\xC3\xAB" would have named "ZoÃ«".
TEST(PathText, UnicodeNamesCrossBothWays) {
  const struct {
    const char* what;
    std::string text;
    std::u16string units;
  } cases[] = {
      {"ASCII", "C:\\Users\\joe\\AppData", u"C:\\Users\\joe\\AppData"},
      {"Latin letters", "C:\\Users\\Zo\xC3\xAB\\Jos\xC3\xA9 \xC5\x81ukasz", u"C:\\Users\\Zo\u00EB\\Jos\u00E9 \u0141ukasz"},
      {"Cyrillic", "/home/\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F", u"/home/\u041C\u0430\u0440\u0438\u044F"},
      {"CJK", "C:\\Users\\\xE5\xBC\xA0\xE4\xBC\x9F", u"C:\\Users\\\u5F20\u4F1F"},
      {"outside the BMP", "apps/\xF0\x9F\x90\xA2.txt", u"apps/\U0001F422.txt"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = files::from_utf8(c.text);
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
      EXPECT_EQ(path.native(), c.text);
    } else {
      EXPECT_EQ(path.native(), fs::path::string_type(c.units.begin(), c.units.end()));
    }
    EXPECT_EQ(files::to_utf8(path), c.text);
    EXPECT_TRUE(files::is_unicode(path));
  }
}

// What is no UTF-8 on the way in, and no Unicode on the way out, reads as U+FFFD: nothing throws
// (the C++ library's UTF-8 forms throw on both).
TEST(PathText, WhatCannotBeDecodedBecomesAReplacementCharacter) {
  const fs::path bytes = files::from_utf8("a\xFF" "b");
  EXPECT_EQ(files::to_utf8(bytes), "a\xEF\xBF\xBD" "b");
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    EXPECT_FALSE(files::is_unicode(bytes));  // Linux keeps the bytes: the file is still reached
  } else {
    EXPECT_TRUE(files::is_unicode(bytes));  // Windows holds U+FFFD itself
    const std::u16string units{u'a', 0xD800, u'b'};
    const fs::path lone(fs::path::string_type(units.begin(), units.end()));
    EXPECT_EQ(files::to_utf8(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(files::is_unicode(lone));
  }
  EXPECT_TRUE(files::is_unicode(files::from_utf8("\xEF\xBF\xBD")));  // a real U+FFFD in a name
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
