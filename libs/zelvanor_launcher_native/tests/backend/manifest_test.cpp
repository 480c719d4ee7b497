/*
 * Checks the record of installed apps from its JSON text to the file on disk. `text` and `read`
 * are compared in both directions, first for the exact form written and then for the looser forms
 * accepted. The later tests go through `Manifest::load` and `save` in a temporary folder. A file
 * that can't be read gives an empty manifest and is moved aside, by the load or, failing that, by
 * the next save. A save that is refused or fails leaves what was on disk as it was.
 */
#include "zelvanor_launcher_native/manifest.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "base/log.hpp"

namespace fs = std::filesystem;
namespace zlog = base::log;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_native::manifest::Manifest;
using zelvanor_launcher_native::manifest::Record;
namespace manifest = zelvanor_launcher_native::manifest;

namespace {

// The whole text for a manifest without apps, which is also what a first save writes when nothing
// is installed.
constexpr std::string_view EMPTY = "{\n  \"apps\": {}\n}";

// A record with all its values filled in. The second file's name holds a quote and a tab, which
// JSON has to escape along with the backslashes.
Record orvo_record() {
  return Record{"1.2.0", PackageKind::PortableZip, "C:\\Apps\\orvo\\orvo.exe", 1700000000,
                {"C:\\Apps\\orvo\\orvo.exe", "C:\\Apps\\orvo\\data\\a\"b\tc.dat"}, false};
}

}  // namespace

TEST(Manifest, WritesTheExactForm) {
  EXPECT_EQ(manifest::text(Manifest{}), EMPTY);
  // 2 + 12 + 1 + 1 bytes, so no line break follows the closing brace.
  EXPECT_EQ(EMPTY.size(), 16u);

  Manifest m;
  // Covers what `orvo_record` doesn't: a time below zero, an empty file list, written as `[]` on
  // one line, and `needs_root` set.
  m.apps["wefta"] = Record{"2.0.0-rc.1", PackageKind::Msi, "/opt/wefta/wefta", -5, {}, true};
  m.apps["orvo"] = orvo_record();  // inserted second, written first
  EXPECT_EQ(manifest::text(m),
            "{\n"
            "  \"apps\": {\n"
            "    \"orvo\": {\n"
            "      \"version\": \"1.2.0\",\n"
            "      \"kind\": \"PortableZip\",\n"
            "      \"path\": \"C:\\\\Apps\\\\orvo\\\\orvo.exe\",\n"
            "      \"installed_at\": 1700000000,\n"
            "      \"files\": [\n"
            "        \"C:\\\\Apps\\\\orvo\\\\orvo.exe\",\n"
            "        \"C:\\\\Apps\\\\orvo\\\\data\\\\a\\\"b\\tc.dat\"\n"
            "      ],\n"
            "      \"needs_root\": false\n"
            "    },\n"
            "    \"wefta\": {\n"
            "      \"version\": \"2.0.0-rc.1\",\n"
            "      \"kind\": \"Msi\",\n"
            "      \"path\": \"/opt/wefta/wefta\",\n"
            "      \"installed_at\": -5,\n"
            "      \"files\": [],\n"
            "      \"needs_root\": true\n"
            "    }\n"
            "  }\n"
            "}");
  // The text just checked has to give back an equal manifest, so neither the escapes nor the
  // negative time lose anything.
  auto back = manifest::read(*manifest::text(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
}

TEST(Manifest, ReadsWhatTheFormAllows) {
  struct Case {
    const char* name;
    const char* text;
    Manifest expected;
  };
  // What a record becomes when `files` and `needs_root` are missing: no files, and no root needed.
  const Record minimal{"1.0", PackageKind::Dmg, "p", 3, {}, false};
  // In the positional forms an array stands for an object: the outer one holds the apps as its
  // single element, and a record lists version, kind, path, time, files and `needs_root` in that
  // order, of which the last two may be left out. The last case uses both ends of the signed
  // 64-bit range.
  const Case cases[] = {
      {"optional keys missing, unknown keys ignored",
       R"({"x":1,"apps":{"orvo":{"version":"1.0","kind":"Dmg","path":"p","installed_at":3,"extra":{"a":1}}}})",
       Manifest{{{"orvo", minimal}}}},
      {"a repeated app id keeps the later record",
       R"({"apps":{"orvo":{"version":"0.1","kind":"Msi","path":"q","installed_at":1},
                   "orvo":{"version":"1.0","kind":"Dmg","path":"p","installed_at":3}}})",
       Manifest{{{"orvo", minimal}}}},
      {"positional forms", R"([{"orvo":["1.0","Dmg","p",3]}])", Manifest{{{"orvo", minimal}}}},
      {"positional record with every value",
       R"({"apps":{"orvo":["1.2.0","PortableZip","C:\\Apps\\orvo\\orvo.exe",1700000000,
          ["C:\\Apps\\orvo\\orvo.exe","C:\\Apps\\orvo\\data\\a\"b\tc.dat"],false]}})",
       Manifest{{{"orvo", orvo_record()}}}},
      {"largest and smallest times",
       R"({"apps":{"a":{"version":"","kind":"TarGz","path":"","installed_at":9223372036854775807},
                   "b":{"version":"","kind":"TarGz","path":"","installed_at":-9223372036854775808}}})",
       Manifest{{{"a", Record{"", PackageKind::TarGz, "", INT64_MAX, {}, false}},
                 {"b", Record{"", PackageKind::TarGz, "", INT64_MIN, {}, false}}}}},
  };
  for (const auto& c : cases) {
    auto m = manifest::read(c.text);
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    EXPECT_EQ(*m, c.expected) << c.name;
  }
}

// One bad record discards the file; the load keeps the unreadable file aside at once.
TEST(Manifest, AnUnreadableFileLoadsEmptyAndIsKeptAside) {
  // The entries go from broken JSON, over a wrong outer shape, to single bad records. An unknown
  // kind in Orvo's record discards Benlo's good one too. A key repeated inside a record is
  // refused, although a repeated app id is not. The time 9223372036854775808 is one above the
  // largest signed 64-bit value. A positional record needs four to six values, so three and seven
  // are both refused.
  const char* const unreadable[] = {
      "",
      "not json",
      "\xEF\xBB\xBF{\"apps\":{}}",
      "{\"apps\":{}} trailing",
      "{}",
      "{\"apps\":{},\"apps\":{}}",
      "{\"apps\":[]}",
      "[]",
      "[{}, {}]",
      "{\"apps\":{\"orvo\":{\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Exe\",\"path\":\"p\",\"installed_at\":3},"
      "\"benlo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3.5}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":\"3\"}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":9223372036854775808}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3,\"files\":null}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3,\"files\":[1]}}}",
      "{\"apps\":{\"orvo\":{\"version\":\"1\",\"kind\":\"Dmg\",\"path\":\"p\",\"installed_at\":3,\"needs_root\":0}}}",
      "{\"apps\":{\"orvo\":[\"1\",\"Dmg\",\"p\"]}}",
      "{\"apps\":{\"orvo\":[\"1\",\"Dmg\",\"p\",3,[],false,0]}}",
      "{\"apps\":{\"orvo\":\"1.0\"}}",
  };
  testsupport::TempDir dir;
  const fs::path file = dir / "installed.json";
  const fs::path kept = dir / "installed.json.damaged";
  for (std::string_view text : unreadable) {
    SCOPED_TRACE(std::string(text));
    // Takes away the file kept in the round before, so the checks below see what this load has put
    // there.
    fs::remove(kept);
    testsupport::write_file(file, text);

    zlog::Capture capture;
    const Manifest loaded = Manifest::load(file);
    EXPECT_TRUE(loaded.apps.empty());
    // The load has already moved the file, so there is nothing left for a save to move.
    EXPECT_FALSE(loaded.unreadable());
    // Kept byte for byte, so its content can still be recovered by hand.
    EXPECT_EQ(testsupport::read_file(kept), text);
    EXPECT_FALSE(fs::exists(file));
    const auto warnings = capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::manifest");
    ASSERT_EQ(warnings.size(), 1u);
    // The one warning names both places: where the file was and where it is now.
    EXPECT_NE(warnings[0].find(file.string()), std::string::npos);
    EXPECT_NE(warnings[0].find(kept.string()), std::string::npos);

    // Saves write the new file only.
    Manifest next = loaded;  // the record writer saves a copy
    next.apps["orvo"] = orvo_record();
    ASSERT_TRUE(next.save(file));
    EXPECT_EQ(Manifest::load(file), next);
    EXPECT_EQ(testsupport::read_file(kept), text);
    // Still the warning from the first load: neither the save nor the second load has added one.
    EXPECT_EQ(capture.messages(zlog::Level::Warn).size(), 1u);
  }
}

// A folder the load can't move the file out of: the first save tries again, and won't write
// over the file while it can't.
TEST(Manifest, AnUnreadableFileThatCantBeMovedAtStartIsMovedByTheFirstSave) {
  // Root isn't held back by permission bits, so the move would succeed and there would be nothing
  // to test.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  testsupport::TempDir dir;
  const fs::path file = dir / "installed.json";
  testsupport::write_file(file, "damaged");
  // Without write permission on the folder the file can still be read, but renaming it out of the
  // way fails.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const Manifest loaded = Manifest::load(file);
  // The manifest remembers the path it couldn't clear, which is how a later save knows that the
  // file must be moved first.
  EXPECT_EQ(loaded.unreadable(), file);
  // Refused, because writing now would replace the one copy of the unreadable content.
  EXPECT_FALSE(loaded.save(file));
  EXPECT_EQ(testsupport::read_file(file), "damaged");
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_TRUE(loaded.save(file));
  EXPECT_EQ(testsupport::read_file(dir / "installed.json.damaged"), "damaged");
  // `loaded` is const, yet the save that managed the move has cleared the remembered path, so
  // later saves don't try to move the new file.
  EXPECT_FALSE(loaded.unreadable());
}

// A first start has no file. That must not count as damage, or the first save would look for
// something to set aside.
TEST(Manifest, AMissingFileIsNoDamage) {
  testsupport::TempDir dir;
  const Manifest m = Manifest::load(dir / "installed.json");
  EXPECT_TRUE(m.apps.empty());
  EXPECT_FALSE(m.unreadable());
  ASSERT_TRUE(m.save(dir / "installed.json"));
  EXPECT_EQ(testsupport::read_file(dir / "installed.json"), EMPTY);
  EXPECT_FALSE(fs::exists(dir / "installed.json.damaged"));
}

// A record of 10,000 files with long paths (more than the 16 MiB the file was once read up to) is
// read back; a save over its limit is refused before anything is written.
TEST(Manifest, WhatASaveWritesIsAlwaysReadBack) {
  testsupport::TempDir dir;
  const fs::path file = dir / "installed.json";
  Manifest m;
  // The assignment gives back the element inside the map, so the files added through `r` end up in
  // `m`.
  Record& r = m.apps["orvo"] = orvo_record();
  r.files.clear();
  // A path has 13 + 1,750 + 1 characters before its file name, so 10,000 of them come to over 17.6
  // million bytes, above 16 × 1,048,576 = 16,777,216.
  const std::string folder = "C:\\Apps\\orvo\\" + std::string(1750, 'd') + "\\";
  for (int i = 0; i < 10'000; ++i) r.files.push_back(fs::path(folder + std::to_string(i) + ".dat"));
  ASSERT_TRUE(m.save(file));
  const std::uint64_t size = fs::file_size(file);
  EXPECT_GT(size, std::uint64_t{16} << 20);
  EXPECT_LT(size, manifest::MAX_WRITTEN);
  EXPECT_EQ(Manifest::load(file), m);

  Manifest small;
  small.apps["orvo"] = orvo_record();
  // A limit of 100 bytes makes a small record too large, so the refusal can be tested without
  // building a huge one.
  const auto refused = small.save(file, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), fmt::format("the installation record would take {} bytes, more than the 100 it may hold; "
                                         "nothing was written",
                                         manifest::text(small)->size()));
  // The large file from the save before is still there at its full size.
  EXPECT_EQ(fs::file_size(file), size);
}

TEST(Manifest, FailedSavesLeaveThePreviousFileWhole) {
  testsupport::TempDir dir;
  const fs::path file = dir / "installed.json";
  ASSERT_TRUE(Manifest{}.save(file));
  Manifest m = Manifest::load(file);

  // A path that is not Unicode: nothing written, and the file stays as it was.
  m.apps["orvo"] = orvo_record();
  // The byte 0xFF never occurs in UTF-8, so this path can't be written as JSON text.
  m.apps["orvo"].files.push_back(fs::path("C:\\Apps\\orvo\\\xff.dat"));
  EXPECT_EQ(m.save(file), base::fail(std::string(manifest::INVALID_PATH)));
  // Starts again from a good record, so that this time only `path` is at fault: 0xC3 opens a
  // two-byte character, and "(" can't be its second byte.
  m.apps["orvo"] = orvo_record();
  m.apps["orvo"].path = fs::path("\xc3(");
  EXPECT_EQ(m.save(file), base::fail(std::string(manifest::INVALID_PATH)));
  EXPECT_EQ(testsupport::read_file(file), EMPTY);

  // A folder that can't be written: the atomic write's own text.
  testsupport::write_file(dir / "blocker", "a file");
  // The parent of this path is an ordinary file, so no file can be created below it.
  auto r = Manifest{}.save(dir / "blocker" / "installed.json");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("blocker"), std::string::npos) << r.error();
  EXPECT_EQ(testsupport::read_file(dir / "blocker"), "a file");
}
