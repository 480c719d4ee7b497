/*
 * Checks how version choices are merged into the versions file. sync() compares the file with the
 * choices and gives true when it wrote, false when nothing had to change, or an error. A choice of
 * Stable is stored as no entry, so it shows only as a missing name. prepare_folder() makes the
 * file's folder ahead of time and reports trouble only in the log.
 */
#include "zelvanor_launcher_native/pins.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "base/log.hpp"

namespace fs = std::filesystem;
namespace npins = zelvanor_launcher_native::pins;
namespace zlog = base::log;
using Track = zelvanor_launcher_core::protocol::VersionTrack;
using testsupport::TempDir;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Saving by renaming a new file over the old one changes this number, so an equal number shows
// that the file wasn't replaced.
ino_t inode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

// The folders above the file don't exist yet, so the first sync has to make them. castren is on
// Stable and writes nothing; the others come out in name order.
TEST(LauncherPins, SyncWritesChoicesOnceThenFollowsChanges) {
  TempDir t;
  fs::path file = t.path() / "Quembrel" / "versions" / "versions.json";
  npins::Choices choices{{"orvo", Track::Nightly{}}, {"benlo", Track::Pinned{"v3.1.0"}}, {"castren", Track::Stable{}}};

  EXPECT_EQ(npins::sync(file, choices), true);
  EXPECT_EQ(read_file(file),
            "{\n  \"apps\": {\n    \"benlo\": {\n      \"Pinned\": \"v3.1.0\"\n    },\n    \"orvo\": \"Nightly\"\n  }\n}");
  ino_t first = inode(file);
  EXPECT_EQ(npins::sync(file, choices), false);
  EXPECT_EQ(inode(file), first);  // not rewritten

  // Back on Stable, orvo loses its entry while benlo's stays.
  choices["orvo"] = Track::Stable{};
  EXPECT_EQ(npins::sync(file, choices), true);
  EXPECT_EQ(read_file(file), "{\n  \"apps\": {\n    \"benlo\": {\n      \"Pinned\": \"v3.1.0\"\n    }\n  }\n}");
}

// An app that isn't among the choices loses an entry that is a plain Nightly or an object with
// Pinned alone. Stable, or a value in another shape, is kept, such as a Pinned object with one key
// more.
TEST(LauncherPins, EntriesOfOtherApps) {
  struct Case {
    const char* value;
    bool kept;
  };
  const Case cases[] = {
      {R"("Nightly")", false}, {R"({"Pinned": "v1"})", false}, {R"("Stable")", true},
      {R"(7)", true},          {R"({"Beta": null})", true},     {R"({"Pinned": "v1", "x": 1})", true},
  };
  for (const auto& c : cases) {
    TempDir t;
    fs::path file = t.path() / "versions.json";
    std::string text = std::string(R"({"apps": {"zz-other": )") + c.value + "}}";
    write_file(file, text);
    auto written = npins::sync(file, {{"orvo", Track::Nightly{}}});
    ASSERT_TRUE(written) << c.value;
    tovik_update::pins::Pins p = tovik_update::pins::Pins::load(file);
    EXPECT_EQ(p.apps.contains("zz-other"), c.kept) << c.value;
    if (c.kept) {
      // Compared as parsed JSON, because the save may lay the value out differently.
      EXPECT_EQ(p.apps.at("zz-other"), *zelvanor_launcher_core::json::parse(c.value)) << c.value;
    }
    EXPECT_EQ(p.apps.at("orvo"), "Nightly");
  }
}

// A stored Stable means the same as no entry, yet for an app among the choices it counts as a
// difference, so sync writes and returns true.
TEST(LauncherPins, StoredStableOfAChosenAppIsRemoved) {
  TempDir t;
  fs::path file = t.path() / "versions.json";
  write_file(file, R"({"apps": {"orvo": "Stable"}})");
  EXPECT_EQ(npins::sync(file, {{"orvo", Track::Stable{}}}), true);
  EXPECT_EQ(read_file(file), "{\n  \"apps\": {}\n}");
}

// Text that isn't JSON loads as no entries. Choices of Stable alone already match that, so nothing
// is written; a Nightly choice differs and replaces the file.
TEST(LauncherPins, DamagedFileIsReplacedOnlyByRealChoices) {
  TempDir t;
  fs::path file = t.path() / "versions.json";
  write_file(file, "not json");
  {
    // The block ends the capture after the first sync, so the single warning is the one from
    // loading the damaged file then.
    zlog::Capture capture;
    EXPECT_EQ(npins::sync(file, {{"orvo", Track::Stable{}}}), false);
    EXPECT_EQ(capture.messages(zlog::Level::Warn, "tovik_update::pins").size(), 1u);
  }
  EXPECT_EQ(read_file(file), "not json");
  EXPECT_EQ(npins::sync(file, {{"orvo", Track::Nightly{}}}), true);
  EXPECT_EQ(read_file(file), "{\n  \"apps\": {\n    \"orvo\": \"Nightly\"\n  }\n}");
}

TEST(LauncherPins, AFolderInTheFilesPlaceIsSetAsideAndAFailedSaveSaysWhy) {
  TempDir t;
  fs::create_directory(t.path() / "versions.json");  // a folder where the file should be
  EXPECT_EQ(npins::sync(t.path() / "versions.json", {{"orvo", Track::Nightly{}}}), true);
  EXPECT_TRUE(fs::is_directory(t.path() / "versions.json.damaged"));
  EXPECT_EQ(read_file(t.path() / "versions.json"), "{\n  \"apps\": {\n    \"orvo\": \"Nightly\"\n  }\n}");

  write_file(t.path() / "blocker", "a file");  // a file where the folder should be
  auto r = npins::sync(t.path() / "blocker" / "versions.json", {{"orvo", Track::Nightly{}}});
  ASSERT_FALSE(r);
  // rfind from position 0 asks whether the text starts this way; what follows is left open.
  EXPECT_EQ(r.error().text().rfind("couldn't create " + (t.path() / "blocker").string(), 0), 0u) << r.error();
  EXPECT_EQ(read_file(t.path() / "blocker"), "a file");
}

TEST(LauncherPins, PrepareFolderCreatesOrWarns) {
  TempDir t;
  npins::prepare_folder(t.path() / "a" / "b" / "versions.json");
  EXPECT_TRUE(fs::is_directory(t.path() / "a" / "b"));
  npins::prepare_folder("versions.json");  // no parent: nothing to do

  // A plain file can't hold a folder, so making file/v fails with the system's "Not a directory",
  // which is error 20 on Linux.
  write_file(t.path() / "file", "");
  zlog::Capture capture;
  npins::prepare_folder(t.path() / "file" / "v" / "versions.json");
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::pins"),
              ::testing::ElementsAre("couldn't create " + (t.path() / "file" / "v").string() +
                                     " (Not a directory (os error 20)); Flatpak apps won't see version choices"));
}

}  // namespace
