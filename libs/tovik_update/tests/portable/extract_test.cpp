#include "tovik_update/portable.hpp"
#include "base/files.hpp"

#include <base/files.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>
#include <zipfixture/zipfixture.hpp>

namespace fs = std::filesystem;
namespace portable = tovik_update::portable;
namespace text = tovik_update::portable::text;
using testsupport::read_file;
using testsupport::TempDir;
using zipfixture::Entry;

namespace {

// A path as UTF-8 with '/' between its parts, on every system.
std::string generic_utf8(const fs::path& p) {
  const std::u8string u = p.generic_u8string();
  return std::string(u.begin(), u.end());
}

// An archive in a sandbox with an empty destination beside a bystander file, so that any write
// outside the destination shows.
struct Sandbox {
  TempDir dir;
  fs::path zip = dir / "app.zip";
  fs::path dest = dir / "out" / "unpacked";
  Sandbox() {
    fs::create_directories(dest);
    dir.write("out/bystander.txt", "keep");
  }
  portable::Result<portable::Extracted> extract(const std::vector<Entry>& entries) {
    zipfixture::write(zip, entries);
    return portable::extract(zip, dest);
  }
  // Every path below the sandbox's "out" folder, relative to it.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
      out.push_back(generic_utf8(fs::relative(e.path(), dir / "out")) + (e.is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::vector<std::string> strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(generic_utf8(p));
  return out;
}

TEST(Extract, WritesFilesAndFoldersInArchiveOrder) {
  Sandbox s;
  Entry dos = Entry::file("orvo-1.2.0/read me.txt", "dos entry");
  dos.system = zipfixture::SYSTEM_DOS;
  dos.external = 0x20;
  Entry utf8 = Entry::file("orvo-1.2.0/r\xC3\xA9sum\xC3\xA9.txt", "utf-8");
  utf8.utf8 = true;
  auto r = s.extract({
      Entry::folder("orvo-1.2.0/"),
      Entry::file("orvo-1.2.0/orvo.exe", std::string(100000, 'x'), true),
      Entry::folder("orvo-1.2.0/empty/"),
      Entry::file("orvo-1.2.0/lib/deep/data.bin", std::string("\0\1\2\xff", 4)),
      dos,
      utf8,
      Entry::file("orvo-1.2.0/caf\xE9.txt", "cp437"),  // not UTF-8: read as code page 437
      Entry::file("orvo-1.2.0/zero", ""),
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(strings(r->files),
              ::testing::ElementsAre("orvo-1.2.0/orvo.exe", "orvo-1.2.0/lib/deep/data.bin", "orvo-1.2.0/read me.txt",
                                     "orvo-1.2.0/r\xC3\xA9sum\xC3\xA9.txt", "orvo-1.2.0/caf\xCE\x98.txt",
                                     "orvo-1.2.0/zero"));
  EXPECT_THAT(strings(r->entries),
              ::testing::ElementsAre("orvo-1.2.0", "orvo-1.2.0/orvo.exe", "orvo-1.2.0/empty",
                                     "orvo-1.2.0/lib/deep/data.bin", "orvo-1.2.0/read me.txt",
                                     "orvo-1.2.0/r\xC3\xA9sum\xC3\xA9.txt", "orvo-1.2.0/caf\xCE\x98.txt",
                                     "orvo-1.2.0/zero"));
  EXPECT_EQ(read_file(s.dest / "orvo-1.2.0/orvo.exe"), std::string(100000, 'x'));
  EXPECT_EQ(read_file(s.dest / "orvo-1.2.0/lib/deep/data.bin"), std::string("\0\1\2\xff", 4));
  EXPECT_TRUE(fs::is_directory(s.dest / "orvo-1.2.0/empty"));
  EXPECT_EQ(fs::file_size(s.dest / "orvo-1.2.0/zero"), 0u);
}

TEST(Extract, EmptyArchivesAndFolderOnlyArchivesSucceed) {
  Sandbox s;
  auto empty = s.extract({});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->files.empty());
  EXPECT_TRUE(empty->entries.empty());

  Sandbox f;
  auto folders = f.extract({Entry::folder("a/"), Entry::folder("a/b/")});
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_TRUE(folders->files.empty());
  EXPECT_THAT(strings(folders->entries), ::testing::ElementsAre("a", "a/b"));
}

// Each bad name comes after a good file: the names are checked before anything is written.
TEST(Extract, RefusesNamesThatLeaveTheDestinationOrHideTheirMeaning) {
  const struct {
    std::string name;
    std::string_view error;
  } cases[] = {
      {"../x", text::UNSAFE_PATH},
      {"/x", text::UNSAFE_PATH},
      {"\\x", text::UNSAFE_PATH},
      {"C:\\x", text::UNSAFE_PATH},
      {"c:x", text::UNSAFE_PATH},
      {"\\\\server\\share\\x", text::UNSAFE_PATH},
      {"\\\\?\\C:\\x", text::UNSAFE_PATH},
      {"a\\..\\..\\x", text::UNSAFE_PATH},
      {"a/../../x", text::UNSAFE_PATH},
      {std::string("a\0../../x", 9), text::UNSAFE_PATH},
      {std::string("evil\0.txt", 9), text::UNSAFE_PATH},
      {"line\nbreak", text::UNSAFE_PATH},
      {"tab\there", text::UNSAFE_PATH},
      {"", text::UNSAFE_PATH},
      {"a/../b", text::UNSAFE_PATH_OR_LINK},
      {"./a", text::UNSAFE_PATH_OR_LINK},
      {"a/./b", text::UNSAFE_PATH_OR_LINK},
      {"a\\b", text::UNSAFE_PATH_OR_LINK},
      {"a:b", text::UNSAFE_PATH},  // drive-relative
      {"ab:c", text::UNSAFE_PATH_OR_LINK},
      {"file.txt:stream", text::UNSAFE_PATH_OR_LINK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    Sandbox s;
    auto r = s.extract({Entry::file("first.txt", "1"), Entry::file(c.name, "2")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_THAT(s.tree(), ::testing::ElementsAre("bystander.txt", "unpacked/"));
  }
}

// Names that Windows turns into a device, stores under another name (it drops a trailing dot or
// space) or may take for another file's short 8.3 alias: refused on every system, before anything
// is written. Each comes after a good file and a good folder.
TEST(Extract, RefusesNamesWindowsCannotKeep) {
  const char* refused[] = {
      "CON", "con.exe", "AUX.dll", "com1", "COM9.txt", "LPT1.txt", "lpt0", "nul.txt", "NUL/x.txt", "prn.a.b",
      "CONIN$", "conout$.log", "nul .txt", "COM\xC2\xB9", "lpt\xC2\xB3.txt", "app/aux",
      "evil.exe.", "evil.exe ", "data /x.txt", "dir./x.txt", "a/b...", "LONGFO~1/a.txt",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    Sandbox s;
    auto r = s.extract({Entry::file("first.txt", "1"), Entry::folder("LongFolderName/"), Entry::file(name, "2")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text::UNSAFE_PATH);
    EXPECT_THAT(s.tree(), ::testing::ElementsAre("bystander.txt", "unpacked/"));
  }
  // Near misses that Windows keeps as they are.
  const char* kept[] = {"console.txt", "CONFIG", "com10", "lpt", "COMx.txt", "nul_.txt", "auxiliary.dll",
                        "a.b.c", " leading space", "file~1a.txt", "LONGFOLD~1X", "NAME~1.HTML",
                        "LONGFOLDERN~1", "a~/b.txt", "CON~1.txt.bak", "~1"};
  std::vector<Entry> entries;
  for (const char* name : kept) entries.push_back(Entry::file(name, "x"));
  Sandbox s;
  auto r = s.extract(entries);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->files.size(), std::size(kept));
}

// A name shaped like a short 8.3 alias is refused where Windows may give that alias to another
// entry of its folder; alone it is an ordinary name. From Microsoft's documentation ("Naming
// Files, Paths, and Namespaces"; NtfsDisable8dot3NameCreation, fsutil 8dot3name,
// RtlGenerate8dot3Name): a name that conforms to 8.3 gets no short name, one that doesn't (too
// long, spaces, several dots, characters outside 8.3) does; leading periods are skipped; the alias
// keeps the first six characters it can hold ("_" for the others, spaces and dots dropped), then
// "~" and a number, fewer for a longer number, or from the fifth on two characters and four hex
// digits of a hash; its extension is the first three characters after the last dot. A character
// outside ASCII may become the code page's nearest letter, "_" or a double-byte character.
TEST(Extract, RefusesShortAliasesOnlyBesideANameTheyMayStandFor) {
  const struct {
    std::vector<const char*> names;
    bool refused;
  } cases[] = {
      {{"LongFolderName/a.txt", "LONGFO~1/b.txt"}, true},  // folders named only by their files
      {{"Program Files.txt", "PROGRA~2.TXT"}, true},
      {{"Program Files", "progra~1"}, true},
      {{"Program Files", "PROGR~10"}, true},
      {{"Program Files", "PR1A2B~1"}, true},  // the hash form
      {{"longname file.txt", "longna~1.txt"}, true},
      {{"setup file.ini", "SETUPF~1.INI"}, true},  // the space dropped
      {{"notes.html", "NOTES~1.HTM"}, true},
      {{"archive.tar.gz", "ARCHIV~1.GZ"}, true},
      {{"a+b=c [1].txt", "A_B_C_~1.TXT"}, true},
      {{".hidden long name", "HIDDEN~1"}, true},  // Windows drops the leading dot
      {{"\xC3\x89" "clair recipes.txt", "_CLAIR~1.TXT"}, true},  // 8.3 has no É ...
      {{"\xC3\x89" "clair recipes.txt", "ECLAIR~1.TXT"}, true},  // ... or its nearest letter
      {{"\xE6\x97\xA5\xE6\x9C\xAC", "~1"}, true},
      {{"setup.exe", "setup~1.ini"}, false},  // an 8.3 name gets no alias
      {{"LongName.dll", "longna~1.dll"}, false},
      {{"ReadMe.TXT", "README~1.TXT"}, false},
      {{"readme.txt", "~1"}, false},
      {{"setup file.exe", "setupf~1.ini"}, false},  // another extension
      {{"setup file.ini", "SETUP~1.INI"}, false},
      {{"Program Files", "progra~1.txt"}, false},
      {{"longname file.txt", "longna~1"}, false},
      {{"archive.tar.gz", "ARCHIV~1.TAR"}, false},  // not the last dot's
      {{"Program Files", "PROG~1"}, false},
      {{"Program Files", "PX1A2B~1"}, false},
      {{"Program Files", "PRXYZW~1"}, false},
      {{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "~1"}, false},
      {{"file~1.txt", "readme.txt", "other/file with a long name.txt"}, false},
      {{"LongFolderName/a.txt", "app/LONGFO~1"}, false},  // another folder's alias
      {{"setup~2.ini"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.names.begin(), c.names.end())));
    std::vector<Entry> entries;
    for (const char* name : c.names) entries.push_back(Entry::file(name, "x"));
    Sandbox s;
    auto r = s.extract(entries);
    EXPECT_EQ(!r, c.refused);
    if (c.refused && !r) {
      EXPECT_EQ(r.error().text(), text::UNSAFE_PATH);
      EXPECT_TRUE(fs::is_empty(s.dest));
    }
  }
}

// Depth and length are bounded before anything is written, so a hostile archive costs no time:
// 5,000 nested folders (the Windows file layer used to spend minutes on them) are refused at once.
TEST(Extract, BoundsDepthAndLengthUpFront) {
  std::vector<Entry> deep;
  std::string folder;
  for (int i = 0; i < 5000; ++i) {
    folder += "d/";
    deep.push_back(Entry::folder(folder));
  }
  {
    Sandbox s;
    auto r = s.extract(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text::UNSAFE_PATH);
    EXPECT_TRUE(fs::is_empty(s.dest));
  }
  std::string at_limit;
  for (std::size_t i = 0; i < portable::MAX_DEPTH; ++i) at_limit += "d/";
  const std::string component(portable::MAX_COMPONENT, 'n');
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {at_limit + "f", false},                                        // one component too many
      {at_limit.substr(2) + "f", true},                               // the most components
      {component, true},                                              // the longest component
      {component + "n", false},                                       // one byte longer
      {component + "/" + component + "/" + component + "/" + component + "/" + component + "/" + component +
           "/" + component + "/" + component + "/f",
       false},                                                        // past the longest path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    Sandbox s;
    auto r = s.extract({Entry::file(c.name, "x")});
    EXPECT_EQ(bool(r), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error().text(), text::UNSAFE_PATH);
      EXPECT_TRUE(fs::is_empty(s.dest));
    }
  }
}

TEST(Extract, RefusesSymbolicLinksWhateverTheirTarget) {
  for (const char* target : {"/etc/passwd", "inside.txt", ""}) {
    Sandbox s;
    auto r = s.extract({Entry::file("inside.txt", "x"), Entry::link("link", target)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text::UNSAFE_PATH_OR_LINK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.dest / "link")));
  }
  // A link mode on an entry not made on Unix is not a link.
  Sandbox s;
  Entry dos = Entry::link("link", "x");
  dos.system = zipfixture::SYSTEM_DOS;
  auto r = s.extract({dos});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.dest / "link")));
}

TEST(Extract, RefusesNamesEqualAfterLowerCasing) {
  const std::vector<std::vector<Entry>> cases = {
      {Entry::file("App/readme.txt", "1"), Entry::file("app/README.TXT", "2")},
      {Entry::folder("Data/"), Entry::file("data", "2")},
      {Entry::file("\xC3\x84pfel.txt", "1"), Entry::file("\xC3\xA4PFEL.txt", "2")},  // beyond ASCII
      {Entry::file("a/b.txt", "1"), Entry::file("a//b.txt", "2")},
  };
  for (const auto& entries : cases) {
    Sandbox s;
    auto r = s.extract(entries);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text::DUPLICATE_PATHS);
  }
}

TEST(Extract, EntryCountLimitHoldsBeforeAnythingIsWritten) {
  // Files and folders in a hundred folders of a hundred: Wine matches each new name against every
  // name of its folder, so a single folder of them all takes minutes there.
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < portable::MAX_ENTRIES; ++i) {
    const std::string group = "g" + std::to_string(i / 100) + "/";
    const std::string name = group + std::to_string(i);
    entries.push_back(i % 100 == 0 ? Entry::folder(group) : i % 2 ? Entry::folder(name + "/") : Entry::file(name, ""));
  }
  Sandbox ok;
  auto r = ok.extract(entries);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->entries.size(), portable::MAX_ENTRIES);

  entries.push_back(Entry::file("one-more", ""));
  Sandbox s;
  auto refused = s.extract(entries);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), text::TOO_MANY_FILES);
  EXPECT_TRUE(fs::is_empty(s.dest));
}

// The declared sizes are checked before a file is written: an archive that declares exactly
// 4 GiB passes the check (and then fails on its short data), one more byte is refused at that
// file with the earlier files written.
TEST(Extract, DeclaredTotalLimitHoldsAtTheFileThatCrossesIt) {
  const std::uint64_t first = 5;
  Entry big = Entry::file("big.bin", "short");
  big.declared_size = portable::MAX_TOTAL_SIZE - first;
  Sandbox at;
  auto r = at.extract({Entry::file("first.txt", "12345"), big});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), text::UNEXPECTED_SIZE);

  big.declared_size = portable::MAX_TOTAL_SIZE - first + 1;
  Sandbox over;
  r = over.extract({Entry::file("first.txt", "12345"), big});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), text::TOO_LARGE);
  EXPECT_EQ(read_file(over.dest / "first.txt"), "12345");
  EXPECT_FALSE(fs::exists(over.dest / "big.bin"));

  // Sizes that would overflow a 64-bit total.
  Entry huge = Entry::file("huge.bin", "x", true);
  huge.declared_size = UINT64_MAX;
  Sandbox overflow;
  r = overflow.extract({Entry::file("first.txt", "12345"), huge});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), text::TOO_LARGE);
}

TEST(Extract, DataThatDiffersFromItsDeclaredSizeOrCrcFails) {
  const std::string data = "hello, portable world";
  const struct {
    std::string label;
    std::uint64_t declared;
    std::optional<std::uint32_t> crc;
    std::string_view error;
  } cases[] = {
      {"one byte longer than declared", data.size() - 1, std::nullopt, text::UNEXPECTED_SIZE},
      {"ends early, CRC of the shorter data", data.size() + 1, std::nullopt, text::UNEXPECTED_SIZE},
      {"bad CRC", data.size(), 0x12345678u, "CRC error"},
      {"ends early and bad CRC", data.size() + 7, 0x12345678u, "CRC error"},
  };
  for (bool deflate : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + (deflate ? " (deflated)" : " (stored)"));
      Entry e = Entry::file("f.txt", data, deflate);
      e.declared_size = c.declared;
      e.crc = c.crc;
      Sandbox s;
      auto r = s.extract({e});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(Extract, BombStopsOneByteAfterItsDeclaredSize) {
  Entry bomb = Entry::file("bomb.bin", std::string(16 << 20, '\0'), true);
  bomb.declared_size = 1000;
  Sandbox s;
  zipfixture::write(s.zip, {bomb});
  EXPECT_LT(fs::file_size(s.zip), 1u << 20);
  auto r = portable::extract(s.zip, s.dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), text::UNEXPECTED_SIZE);
  EXPECT_LE(fs::file_size(s.dest / "bomb.bin"), 1001u);

  // Declared in a ZIP64 field beyond the limit: refused before a byte is written.
  Entry declared = Entry::file("bomb.bin", "tiny", true);
  declared.declared_size = 5ull << 30;
  Sandbox z;
  r = z.extract({declared});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), text::TOO_LARGE);
  EXPECT_TRUE(fs::is_empty(z.dest));
}

// A system failure is the system's own text, as the file layer gives it for the same call: on Linux
// "No such file or directory (os error 2)" and "File exists (os error 17)", on Windows the
// system's messages for codes 2 and 80.
std::string system_text(const base::Result<base::files::File>& opened) {
  if (opened) return "(opened)";
  return opened.error().text();
}

TEST(Extract, ArchiveAndSystemFailuresKeepTheirOwnTexts) {
  Sandbox s;
  auto missing = portable::extract(s.dir / "nope.zip", s.dest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), system_text(base::files::File::open_read(s.dir / "nope.zip")));
  EXPECT_THAT(missing.error().text(), ::testing::EndsWith(" (os error 2)"));

  std::string whole = zipfixture::build({Entry::file("a.txt", "some data")});
  testsupport::write_file(s.zip, whole.substr(0, whole.size() - 10));
  auto truncated = portable::extract(s.zip, s.dest);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().text(), "couldn't read the portable ZIP (Not a zip archive)");

  testsupport::write_file(s.zip, "not a zip at all");
  auto garbage = portable::extract(s.zip, s.dest);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text(), "couldn't read the portable ZIP (Not a zip archive)");

  // An encrypted entry: the reader's own text, not wrapped.
  Entry secret = Entry::file("secret.txt", "x");
  std::string bytes = zipfixture::build({secret});
  bytes[6] = 1;                         // local header: encrypted
  bytes[bytes.find("PK\x01\x02") + 8] = 1;  // central header: encrypted
  testsupport::write_file(s.zip, bytes);
  auto encrypted = portable::extract(s.zip, s.dest);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().text(), "No password provided");

  // Nothing is overwritten: a file already in the destination stays as it was.
  s.dir.write("out/unpacked/a.txt", "mine");
  zipfixture::write(s.zip, {Entry::file("a.txt", "theirs")});
  auto clash = portable::extract(s.zip, s.dest);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().text(), system_text(base::files::File::create_new(s.dest / "a.txt")));
  EXPECT_EQ(read_file(s.dest / "a.txt"), "mine");
}

}  // namespace
