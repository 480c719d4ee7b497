/*
 * Checks where the settings are stored and how they are written into a map file that also holds
 * entries of others. A save keeps those entries when the old file can be read and starts from an
 * empty map when it can't. Problems show up as logged warnings, which the tests capture and count.
 */
#include <gtest/gtest.h>

#include "shell/settings_file.hpp"
#include "testsupport/obstacles.hpp"
#include "testsupport/testsupport.hpp"
#include "base/log.hpp"

namespace {

namespace settings_file = zelvanor_launcher::settings_file;
namespace settings = zelvanor_launcher_ui::settings;
namespace log = base::log;
using std::filesystem::path;

// A portable root wins over the framework's folder and puts the file in its "data" subfolder. With
// neither there is no path at all, rather than a guessed one.
TEST(SettingsFile, LivesUnderThePortableRootElseInTheFrameworkFolder) {
  EXPECT_EQ(settings_file::path_for(path("/p/ZelvanorLauncherData"), path("/home/u/.local/share/x")),
            path("/p/ZelvanorLauncherData/data/app.ron"));
  EXPECT_EQ(settings_file::path_for(std::nullopt, path("/home/u/.local/share/x")), path("/home/u/.local/share/x/app.ron"));
  EXPECT_EQ(settings_file::path_for(std::nullopt, std::nullopt), std::nullopt);
  testsupport::Env env;
  env.set("XDG_DATA_HOME", "/xdg/data");
  EXPECT_EQ(settings_file::path(), path("/xdg/data") / zelvanor_launcher::APPLICATION_ID / "app.ron");
}

TEST(SettingsFile, SaveReplacesOnlyTheSettingsAndWritesTheWholeMap) {
  testsupport::TempDir dir;
  const path file = dir.path() / "app.ron";
  // "egui" stands last here but first in the saved text below, so the order of entries is not
  // kept.
  testsupport::write_file(file, "{\r\n    \"window\": \"(x: 1)\",\r\n    \"settings\": \"old\",\r\n    \"egui\": \"m\",\r\n}");
  settings::Settings s;
  s.close_to_tray = false;
  settings_file::save(file, s);
  // The stored string must equal the encoded record once its escapes are undone by the read.
  const std::string encoded = *settings::encode(s);
  auto read = settings_file::SettingsFile::read(file);
  ASSERT_EQ(read.entries().size(), 3u);
  EXPECT_EQ(read.get_string("window"), "(x: 1)");
  EXPECT_EQ(read.get_string("settings"), encoded);
  EXPECT_EQ(read.get_string("egui"), "m");
  // The file's own form: CR LF, four blanks, every entry with a comma, no line end after "}".
  const std::string text = testsupport::read_file(file);
  EXPECT_TRUE(text.starts_with("{\r\n    \"egui\": \"m\",\r\n    \""));
  EXPECT_TRUE(text.ends_with(",\r\n}"));
  EXPECT_NE(text.find("\\\""), std::string::npos);  // the record's quotes are escaped
}

TEST(SettingsFile, MissingOrBrokenFilesStartFromAnEmptyMap) {
  testsupport::TempDir dir;
  // The folder "new" doesn't exist yet; the save has to create it.
  const path fresh = dir.path() / "new" / "app.ron";
  settings_file::save(fresh, settings::Settings{});
  auto read = settings_file::SettingsFile::read(fresh);
  ASSERT_EQ(read.entries().size(), 1u);
  EXPECT_EQ(read.entries()[0].first, "settings");

  const path broken = dir.path() / "broken.ron";
  // Cut off in the middle of an entry, so nothing can be recovered: the save warns once, naming
  // the file, and writes a map with the settings alone.
  testsupport::write_file(broken, "{ \"window\": ");
  log::Capture capture;
  settings_file::save(broken, settings::Settings{});
  const auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher::settings_file");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with(broken.string() + ": ")) << warnings[0];
  EXPECT_EQ(settings_file::SettingsFile::read(broken).entries().size(), 1u);
}

// The read itself moves the obstacle to "app.ron.damaged", which leaves the name free for the save
// that follows.
TEST(SettingsFile, WhatIsNoPlainFileIsSetAsideAndTheSaveMakesANewOne) {
  for (const testsupport::Obstacle o : testsupport::all_obstacles()) {
    SCOPED_TRACE(std::string(testsupport::name(o)));
    // A new folder for each obstacle, so that no ".damaged" file from the round before is in the
    // way.
    testsupport::TempDir dir;
    const path file = dir.path() / "app.ron";
    testsupport::plant(o, file, dir.path() / "elsewhere.ron", "{\r\n    \"window\": \"(x: 1)\",\r\n}");
    log::Capture capture;
    EXPECT_TRUE(settings_file::SettingsFile::read(file).entries().empty());
    EXPECT_EQ(capture.messages(log::Level::Warn).size(), 1u);
    EXPECT_TRUE(testsupport::kept_as_planted(o, file.string() + ".damaged"));
    settings_file::save(file, settings::Settings{});
    EXPECT_EQ(settings_file::SettingsFile::read(file).entries().size(), 1u);
    // Still the one warning from the first read: neither the save nor reading the new file may add
    // another.
    EXPECT_EQ(capture.messages(log::Level::Warn).size(), 1u);
  }
}

// The save is called as a plain statement here, so the log is where the failure has to show.
TEST(SettingsFile, AFailedWriteIsLogged) {
  testsupport::TempDir dir;
  const path blocked = dir.path() / "file";
  testsupport::write_file(blocked, "x");
  log::Capture capture;
  settings_file::save(blocked / "app.ron", settings::Settings{});  // its folder is a file
  EXPECT_TRUE(capture.contains(log::Level::Warn, "couldn't save the settings: "));
}

}  // namespace
