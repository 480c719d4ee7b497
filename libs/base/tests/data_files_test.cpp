// Renames as the data-file code uses them, on every system: a missing source is "not found" (the
// log rotation and the set-aside rely on telling it from a real failure).
#include "base/files.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

#include "base/log.hpp"

namespace fs = std::filesystem;
namespace files = base::files;
namespace zlog = base::log;
using testsupport::TempDir;

namespace {

TEST(Rename, ReplacesTheTargetAndTellsAMissingSourceApart) {
  TempDir t;
  t.write("from", "new");
  t.write("to", "old");
  EXPECT_FALSE(files::rename_replacing(t / "from", t / "to"));
  EXPECT_EQ(TempDir::read(t / "to"), "new");
  EXPECT_FALSE(fs::exists(t / "from"));

  for (const fs::path& missing : {t / "from", t / "no-folder" / "from"}) {
    SCOPED_TRACE(missing.string());
    const std::error_code ec = files::rename_replacing(missing, t / "elsewhere");
    ASSERT_TRUE(ec);
    EXPECT_TRUE(files::not_found(ec)) << files::error_text(ec);
  }
  // A real failure is not "not found": a file can't replace a folder with something in it.
  t.write("busy/inside", "x");
  t.write("file", "x");
  const std::error_code blocked = files::rename_replacing(t / "file", t / "busy");
  ASSERT_TRUE(blocked);
  EXPECT_FALSE(files::not_found(blocked)) << files::error_text(blocked);
}

TEST(SetAside, MovesTheFileOverAnyOlderCopyAndFindsNothingToMove) {
  const struct {
    const char* name;
    bool folder_in_the_way;  // the older copy is a folder with a file in it
  } cases[] = {{"over a file", false}, {"over a folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path file = t.write("state.json", "damage");
    const fs::path kept = t / "state.json.damaged";
    if (c.folder_in_the_way) {
      t.write("state.json.damaged/inside", "older");
    } else {
      t.write("state.json.damaged", "older");
    }
    zlog::Capture capture;
    EXPECT_TRUE(files::set_aside(file, "bad", "test"));
    EXPECT_EQ(TempDir::read(kept), "damage");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(capture.messages(zlog::Level::Warn, "test"),
              std::vector<std::string>{file.string() + " can't be used (bad); kept it as " + kept.string()});

    // Nothing left to move: no warning, and the kept copy stays.
    EXPECT_TRUE(files::set_aside(file, "bad", "test"));
    EXPECT_EQ(capture.messages(zlog::Level::Warn, "test").size(), 1u);
    EXPECT_EQ(TempDir::read(kept), "damage");
  }
}

}  // namespace
