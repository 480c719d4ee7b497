/*
 * Exercises the start-at-login item in both its forms: a Run value with its approval record in a
 * registry store, and a desktop entry in the autostart folder. The registry tests share a fixture
 * that points the store at a JSON file in a temporary folder, so what the login calls write can be
 * read back through the registry calls. The autostart tests steer the same module through
 * environment variables, which choose the folder and the program path. The builders of the command
 * and the entry text are also checked alone, with no store behind them.
 */
#include "zelvanor_launcher_native/login.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "tovik_update/registry.hpp"

namespace fs = std::filesystem;
namespace login = zelvanor_launcher_native::login;
namespace reg = tovik_update::registry;
using testsupport::Env;
using testsupport::TempDir;
using ::testing::StartsWith;

namespace {

// Gives each test a registry store of its own in t_. The store's location is set outside the
// object, so SetUp and TearDown must stay a pair.
class LoginRunKey : public ::testing::Test {
 protected:
  // APPIMAGE is cleared because a value from the surrounding environment would win over the
  // running program's path, which the first test expects.
  void SetUp() override {
    reg::set_location(t_.path() / "registry.json");
    env_.set("APPIMAGE", std::nullopt);
  }
  // Runs before the members are destroyed, so the registry stops pointing into t_ while the folder
  // is still there.
  void TearDown() override { reg::set_location(std::nullopt); }
  // Folds a failed read and a missing value into the same nullopt, so a test that expects no value
  // can't tell the two apart here.
  std::optional<reg::Value> value() {
    auto v = reg::read(reg::Root::CurrentUser, login::RUN_KEY, login::RUN_VALUE);
    return v ? *v : std::nullopt;
  }
  TempDir t_;
  Env env_;
};

TEST_F(LoginRunKey, OnTwiceLeavesOneValueOffRemovesIt) {
  EXPECT_FALSE(login::run_key_enabled());
  ASSERT_TRUE(login::set_run_key(false));  // never on: nothing to remove
  ASSERT_TRUE(login::set_run_key(true));
  // The second write has to land on the same value: the count of names below must still be 1.
  ASSERT_TRUE(login::set_run_key(true));
  EXPECT_TRUE(login::run_key_enabled());
  // On Linux this link names the running binary, the path that is recorded when APPIMAGE is unset.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(value(), reg::sz("\"" + exe + "\" --hidden"));
  EXPECT_EQ(reg::value_names(reg::Root::CurrentUser, login::RUN_KEY)->size(), 1u);
  ASSERT_TRUE(login::set_run_key(false));
  EXPECT_FALSE(value());
  EXPECT_FALSE(login::run_key_enabled());
}

// An AppImage runs from a mount that is gone once it exits, so the item must name the image file,
// which the AppImage runtime passes in APPIMAGE.
TEST_F(LoginRunKey, AppImagePathWinsOverTheRunningProgram) {
  env_.set("APPIMAGE", "/home/u/Apps/Zelvanor Launcher.AppImage");
  ASSERT_TRUE(login::set_run_key(true));
  EXPECT_EQ(value(), reg::sz("\"/home/u/Apps/Zelvanor Launcher.AppImage\" --hidden"));
}

// The type alone decides, not the content. Another program's path counts as on, and so does a
// string of three bytes, which can't be whole UTF-16, while a number or raw bytes read as off.
TEST_F(LoginRunKey, OnlyStringTypedValuesReadAsOn) {
  struct Case {
    const char* what;
    reg::Value value;
    bool on;
  };
  const Case cases[] = {
      {"another program", reg::sz("\"C:\\Other\\other.exe\""), true},
      {"expandable", reg::sz("%LOCALAPPDATA%\\zl.exe", reg::Type::ExpandSz), true},
      {"multi", reg::multi_sz({"x"}), true},
      {"broken UTF-16", reg::Value{reg::Type::Sz, {0x00, 0xD8, 0x41}}, true},
      {"number", reg::dword(1), false},
      {"binary", reg::binary({'"', 0}), false},
  };
  for (const auto& c : cases) {
    // The lower-case name must still be found, as value names in the registry ignore case. Each
    // write replaces the value of the case before.
    ASSERT_TRUE(reg::write(reg::Root::CurrentUser, login::RUN_KEY, "zelvanor launcher", c.value));
    EXPECT_EQ(login::run_key_enabled(), c.on) << c.what;
  }
}

// Task Manager's Startup tab turns the item off in a record of its own and leaves the Run value.
TEST_F(LoginRunKey, StartupApprovedRecordTurnsTheItemOff) {
  ASSERT_TRUE(login::set_run_key(true));
  // An odd first byte means off: 0x03, 0x63 and 0x01 do, 0x06 doesn't, and the length plays no
  // part. An empty record or one that isn't binary says nothing, so the Run value decides and the
  // item is on.
  const struct {
    const char* what;
    std::optional<reg::Value> record;
    bool on;
  } cases[] = {
      {"no record", std::nullopt, true},
      {"Task Manager's on", login::approval_on(), true},
      {"Settings' on", reg::binary({0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
      {"Task Manager's off", reg::binary({0x03, 0, 0, 0, 0xd4, 0x0d, 0x43, 0x8d, 0xc8, 0x3b, 0xd9, 0x01}), false},
      {"another odd first byte", reg::binary({0x63, 0x60, 0x60}), false},
      {"one byte", reg::binary({0x01}), false},
      {"empty", reg::binary({}), true},
      {"not binary", reg::dword(3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a record, whatever the one before it or set_run_key left behind.
    ASSERT_TRUE(reg::remove(reg::Root::CurrentUser, login::APPROVED_KEY, login::RUN_VALUE));
    if (c.record) {
      ASSERT_TRUE(reg::write(reg::Root::CurrentUser, login::APPROVED_KEY, login::RUN_VALUE, *c.record));
    }
    EXPECT_EQ(login::run_key_enabled(), c.on);
  }

  // Turning it on here turns the record on too; turning it off leaves the record alone.
  const auto off = reg::binary({0x03, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0});
  ASSERT_TRUE(reg::write(reg::Root::CurrentUser, login::APPROVED_KEY, login::RUN_VALUE, off));
  ASSERT_TRUE(login::set_run_key(true));
  EXPECT_TRUE(login::run_key_enabled());
  // The whole record is replaced, not just its first byte: nothing of the old bytes 1 to 8 is
  // carried over.
  EXPECT_EQ(*reg::read(reg::Root::CurrentUser, login::APPROVED_KEY, login::RUN_VALUE), login::approval_on());
  ASSERT_TRUE(login::set_run_key(false));
  // The record still says on, but without a Run value there is nothing to start, so the item reads
  // as off.
  EXPECT_FALSE(login::run_key_enabled());
  EXPECT_EQ(*reg::read(reg::Root::CurrentUser, login::APPROVED_KEY, login::RUN_VALUE), login::approval_on());
}

// A store that can't be parsed reads as off, while a change in either direction fails and leaves
// the file's text as it was.
TEST_F(LoginRunKey, UnusableStoreIsReportedAndReadsAsOff) {
  testsupport::write_file(t_.path() / "registry.json", "garbage");
  EXPECT_FALSE(login::run_key_enabled());
  for (bool on : {true, false}) {
    auto r = login::set_run_key(on);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text(), StartsWith("couldn't change the startup list (the registry store "));
  }
  EXPECT_EQ(testsupport::read_file(t_.path() / "registry.json"), "garbage");
}

// Windows splits a command line at spaces outside quotes, hence the quotes round the path. A path
// with a quote or a line break in it gives no value at all.
TEST(LoginForms, RunValueQuotesThePath) {
  EXPECT_EQ(login::run_value("C:\\Program Files\\Zelvanor Launcher\\zelvanor-launcher.exe"),
            "\"C:\\Program Files\\Zelvanor Launcher\\zelvanor-launcher.exe\" --hidden");
  EXPECT_EQ(login::run_value("/opt/zl"), "\"/opt/zl\" --hidden");
  EXPECT_EQ(login::run_value("/opt/a\"b"), std::nullopt);
  EXPECT_EQ(login::run_value("/opt/a\nb"), std::nullopt);
}

// The path is escaped twice: first as a quoted Exec argument, then as a desktop file string, where
// each backslash is doubled. A quote gets one backslash and ends with two before it; a single
// backslash becomes two and then four. A percent sign is doubled because a single one starts a
// field code.
TEST(LoginForms, DesktopEntryEscapesTheExecArgument) {
  // Cuts out the text from Exec= to the end of its line; "none" stands for a refused path.
  auto exec_line = [](std::string_view program) -> std::string {
    auto entry = login::desktop_entry(program);
    if (!entry) return "none";
    auto at = entry->find("Exec=");
    return entry->substr(at, entry->find('\n', at) - at);
  };
  EXPECT_EQ(exec_line("/opt/Zelvanor Launcher/zl"), "Exec=\"/opt/Zelvanor Launcher/zl\" --hidden");
  EXPECT_EQ(exec_line("/a\"b`c$d"), "Exec=\"/a\\\\\"b\\\\`c\\\\$d\" --hidden");
  EXPECT_EQ(exec_line("/a\\b"), "Exec=\"/a\\\\\\\\b\" --hidden");
  EXPECT_EQ(exec_line("/100%/zl"), "Exec=\"/100%%/zl\" --hidden");
  // Written as it is, the line break would put a second Exec line into the entry.
  EXPECT_EQ(exec_line("/a\nExec=/bin/evil"), "none");
}

TEST(LoginAutostart, EntryComesAndGoes) {
  TempDir t;
  Env env;
  env.set("XDG_CONFIG_HOME", (t.path() / "cfg").string()).set("APPIMAGE", "/home/u/zl.AppImage");
  fs::path file = t.path() / "cfg" / "autostart" / "zelvanor-launcher.desktop";
  EXPECT_EQ(login::autostart_file(), file);

  EXPECT_FALSE(login::is_enabled());
  // Turning off what was never on succeeds, and turning on twice is no error either.
  ASSERT_TRUE(login::set_enabled(false));
  ASSERT_TRUE(login::set_enabled(true));
  ASSERT_TRUE(login::set_enabled(true));
  EXPECT_TRUE(login::is_enabled());
  EXPECT_EQ(testsupport::read_file(file),
            "[Desktop Entry]\nType=Application\nName=Zelvanor Launcher\nExec=\"/home/u/zl.AppImage\" --hidden\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(login::set_enabled(false));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(login::is_enabled());
}

TEST(LoginAutostart, Failures) {
  TempDir t;
  Env env;
  // Without XDG_CONFIG_HOME the folder would be found through HOME, so both must go. Reading is
  // then simply off; only the change reports an error.
  env.set("XDG_CONFIG_HOME", std::nullopt).set("HOME", std::nullopt);
  EXPECT_FALSE(login::is_enabled());
  EXPECT_EQ(login::set_enabled(true),
            base::fail("couldn't change the startup list (no per-user configuration folder on this system)"));

  env.set("XDG_CONFIG_HOME", (t.path() / "cfg").string()).set("APPIMAGE", "/tmp/a\nb");
  auto r = login::set_enabled(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't change the startup list (the program path \"/tmp/a\\nb\" can't be written in a desktop entry)");
  // The path is refused before any folder is made, so the failed call leaves nothing behind.
  EXPECT_FALSE(fs::exists(t.path() / "cfg"));

  // The autostart folder's place taken by a file.
  testsupport::write_file(t.path() / "cfg", "x");
  // With a usable path again, the folder is the only thing left that can fail.
  env.set("APPIMAGE", "/opt/zl");
  r = login::set_enabled(true);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("couldn't change the startup list (couldn't create " + (t.path() / "cfg" / "autostart").string()));
}

}  // namespace
