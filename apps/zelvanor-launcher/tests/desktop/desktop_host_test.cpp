/*
 * Checks the launcher's desktop host, from plain rules on bytes and paths up to real desktop
 * services started for the test. The simple cases call DesktopHost in this process with temporary
 * folders or a counting callback. Cases that depend on state kept per process, such as the
 * GSettings backend, the session bus address or the display, run in testsupport::in_child and hand
 * back one string for the parent to check. Helper servers come from spawn and report through a
 * line on standard output or a ready file. Notifications run on other threads, so those tests poll
 * with wait_for before they read results.
 */
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/desktop_host.hpp"
#include "shell/settings_file.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "testsupport/testsupport.hpp"
#include "zl_paths.hpp"

namespace zelvanor_launcher {
namespace {

namespace fs = std::filesystem;
namespace log = base::log;
using testsupport::TempDir;

// Only bit 0x02 of the fifth byte counts, and motion is reduced when it is clear. 0x12 has it and
// 0x10 doesn't; 0xFD is every bit but that one, 0x02 is that one alone. A mask with no fifth byte
// says nothing, so it must not reduce motion.
TEST(DesktopHostRules, ReduceMotionFromTheMasksFifthByte) {
  struct Case {
    std::vector<std::uint8_t> mask;
    bool reduce;
  };
  const Case cases[] = {
      {{}, false},
      {{0x9E, 0x1E, 0x07, 0x80}, false},  // four bytes only
      {{0x9E, 0x1E, 0x07, 0x80, 0x12, 0x00, 0x00, 0x00}, false},
      {{0x9E, 0x1E, 0x07, 0x80, 0x10, 0x00, 0x00, 0x00}, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, true},
      {{0x00, 0x00, 0x00, 0x00, 0x02}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::reduce_motion_from_mask(c.mask), c.reduce) << c.mask.size();
}

// A missing path is cut back to the nearest parent that exists: a/gone/deeper gives a. A file
// gives the folder it is in, and a link to a folder stays the link instead of turning into its
// target. No start, an empty one and a relative one that doesn't exist give no folder at all.
TEST(DesktopHostRules, ChooserStartsAtTheNearestExistingFolder) {
  TempDir dir;
  fs::create_directories(dir / "a" / "b");
  testsupport::write_file(dir / "a" / "file", "");
  EXPECT_EQ(desktop::chooser_start((dir / "a" / "b").string()), dir / "a" / "b");
  EXPECT_EQ(desktop::chooser_start((dir / "a" / "gone" / "deeper").string()), dir / "a");
  EXPECT_EQ(desktop::chooser_start((dir / "a" / "file").string()), dir / "a");
  fs::create_directory_symlink(dir / "a" / "b", dir / "link");
  EXPECT_EQ(desktop::chooser_start((dir / "link").string()), dir / "link");
  EXPECT_EQ(desktop::chooser_start(std::nullopt), std::nullopt);
  EXPECT_EQ(desktop::chooser_start(""), std::nullopt);
  EXPECT_EQ(desktop::chooser_start("no-such-relative/folder"), std::nullopt);
}

// The counter in the callback shows when the host really works the folders out. The distinct
// questions are PortableZip without an architecture, PortableZip with X64, and Dmg without one, so
// five calls give asked == 3 and three cached entries.
TEST(DesktopHost, DefaultFoldersAreWorkedOutOncePerKindAndArchitecture) {
  TempDir dir;
  int asked = 0;
  DesktopHost host([&]() -> base::Result<zelvanor_launcher_native::paths::Paths> {
    ++asked;
    return zelvanor_launcher_native::paths::Paths::under(dir.path());
  });
  const auto portable = host.default_install_folder(PackageKind::PortableZip, std::nullopt);
  EXPECT_EQ(portable, (dir / "data" / "apps").string());
  EXPECT_EQ(host.default_install_folder(PackageKind::PortableZip, std::nullopt), portable);
  EXPECT_EQ(asked, 1);
  // With an architecture it is another question; a kind without a default is cached as none.
  (void)host.default_install_folder(PackageKind::PortableZip, Arch::X64);
  EXPECT_EQ(host.default_install_folder(PackageKind::Dmg, std::nullopt), std::nullopt);
  EXPECT_EQ(host.default_install_folder(PackageKind::Dmg, std::nullopt), std::nullopt);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(host.folders().size(), 3u);

  // A failed lookup is cached like an answer: the second call gives none again without another
  // try, so the callback runs once.
  int failed = 0;
  DesktopHost none([&]() -> base::Result<zelvanor_launcher_native::paths::Paths> {
    ++failed;
    return base::fail("no folders");
  });
  EXPECT_EQ(none.default_install_folder(PackageKind::PortableZip, std::nullopt), std::nullopt);
  EXPECT_EQ(none.default_install_folder(PackageKind::PortableZip, std::nullopt), std::nullopt);
  EXPECT_EQ(failed, 1);
}

TEST(DesktopHost, FlagsAndFixedAnswers) {
  DesktopHost host;
  EXPECT_TRUE(host.title_bar());
  EXPECT_FALSE(host.has_desktops());
  EXPECT_FALSE(host.has_tray());
  host.set_has_tray(true);
  EXPECT_TRUE(host.has_tray());
  // Two quits before a tick are one.
  host.quit();
  host.quit();
  // take_quit reads the request and clears it, so the second call finds none although quit was
  // called twice.
  EXPECT_TRUE(host.take_quit());
  EXPECT_FALSE(host.take_quit());
  const std::string url = host.discord_url();
  EXPECT_TRUE(url == zelvanor_launcher_native::process::DISCUSSIONS_URL ||
              url == zelvanor_launcher_native::process::DISCORD_INVITE_URL)
      << url;
}

TEST(DesktopHost, LoginItemIsTheAutostartEntry) {
  TempDir dir;
  // The configuration folder is moved into the temporary one before the host is made, so the entry
  // is written there and not in the account's own autostart folder.
  testsupport::Env env;
  env.set("XDG_CONFIG_HOME", dir.path().string()).set("APPIMAGE", std::nullopt);
  DesktopHost host;
  EXPECT_EQ(host.login_item(), false);
  ASSERT_TRUE(host.set_login_item(true));
  EXPECT_EQ(host.login_item(), true);
  EXPECT_TRUE(fs::is_regular_file(dir / "autostart" / "zelvanor-launcher.desktop"));
  ASSERT_TRUE(host.set_login_item(false));
  EXPECT_EQ(host.login_item(), false);
}

TEST(DesktopHost, ReduceMotionFollowsTheDesktopsAnimationSetting) {
  // g_settings_new ends the process when its schema isn't installed, so the schema is looked up
  // first and the test skipped without it.
  if (g_settings_schema_source_lookup(g_settings_schema_source_get_default(), "org.gnome.desktop.interface", TRUE) ==
      nullptr) {
    GTEST_SKIP() << "no desktop interface schema installed";
  }
  testsupport::Env env;
  // The memory backend keeps the change below inside the process, so the desktop's real animation
  // setting is neither read nor written.
  env.set("GSETTINGS_BACKEND", "memory");
  // GSettings keeps its backend per process.
  const std::string seen = testsupport::in_child([] {
    std::string out = DesktopHost().reduce_motion() ? "reduce" : "animate";
    GSettings* s = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(s, "enable-animations", FALSE);
    g_object_unref(s);
    // A second host reads the setting after the change, so the expected text "animate reduce"
    // covers both values in one child.
    out += DesktopHost().reduce_motion() ? " reduce" : " animate";
    return out;
  });
  EXPECT_EQ(seen, "animate reduce");
}

// ---- notifications on a private session bus with the fake notification server ----

struct Spawned {
  // Stays -1 when no process was started. Callers must test for that before kill, because kill(-1)
  // signals every process the user may signal.
  pid_t pid = -1;
  int out = -1;
};

// Starts a program, found through PATH, with its standard output on a pipe whose read end is
// returned. If the program can't be run, the child leaves with _exit(127), which skips the exit
// handlers and buffered output it inherited from the test.
Spawned spawn(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // execvp wants writable char pointers and a null pointer at the end, so the pointers are taken
    // from a copy of the arguments that lives until the call.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // With the parent's write end closed, a child that dies ends the pipe, and read_line returns
  // instead of blocking for good.
  return {pid, fds[0]};
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe. End of file
// or an error, such as the -1 of a failed spawn, ends the line as well; callers take an empty one
// as a failed start.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The condition is tested before the clock, so it is checked at least once, and once more after
// the last sleep even if the limit has passed by then.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(DesktopHost, NotificationsReachTheDesktopsNotificationService) {
  if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  TempDir dir;
  const fs::path record = dir / "notifications.jsonl";
  const fs::path ready = dir / "ready";
  const std::string result = testsupport::in_child([&]() -> std::string {
    // Without forking, the daemon keeps the pid that spawn returned, which is the one ended below.
    // Its address comes as the first line on the pipe.
    Spawned bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = read_line(bus.out);
    if (address.empty()) return "no bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    Spawned fake = spawn({"/usr/bin/python3", std::string(ZL_SOURCE_DIR) + "/tools/desktop_fakes/desktop_fakes.py",
                          "notifications", "--log", record.string(), "--ready", ready.string()});
    std::string out;
    // The ready file is awaited before the first notification, as a call made earlier could find
    // no service on the bus.
    if (!wait_for([&] { return fs::exists(ready); }, std::chrono::seconds(30))) {
      out = "no fake server";
    } else {
      log::Capture capture;
      DesktopHost host;
      host.notify("Orvo 2.1 is out", "Update it from the launcher.");
      host.notify("Second", "One thread each.");
      // Each goes on a thread of its own, so either may arrive first: the service stays until both
      // have, or the later one's call would find it gone.
      wait_for(
          [&] {
            const std::string seen = testsupport::read_file(record);
            return seen.find("Orvo 2.1 is out") != std::string::npos && seen.find("Second") != std::string::npos;
          },
          std::chrono::seconds(30));
      out = testsupport::read_file(record);
      // A warning is added as a line that isn't JSON, so it fails the parse in the parent and the
      // whole text is shown. "no bus" and "no fake server" come out the same way.
      for (const auto& w : capture.messages(log::Level::Warn)) out += "warning: " + w + "\n";
    }
    for (const pid_t pid : {fake.pid, bus.pid}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    return out;
  });
  std::vector<nlohmann::json> notes;
  std::size_t pos = 0;
  while (pos < result.size()) {
    const std::size_t end = result.find('\n', pos);
    const std::string line = result.substr(pos, end - pos);
    // A last line without a newline moves pos to the end, which stops the loop. For "a\nb" pos
    // goes 0, 2, 3.
    pos = end == std::string::npos ? result.size() : end + 1;
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << result;
    if (j.value("event", "") == "notify") notes.push_back(j);
  }
  ASSERT_EQ(notes.size(), 2u) << result;
  std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a["id"] < b["id"]; });
  // Either thread may have been served first, so the note is picked by its summary and not by its
  // place.
  const nlohmann::json* first = notes[0]["summary"] == "Orvo 2.1 is out" ? &notes[0] : &notes[1];
  EXPECT_EQ((*first)["app_name"], "Zelvanor Launcher");
  EXPECT_EQ((*first)["body"], "Update it from the launcher.");
  EXPECT_EQ((*first)["hints"]["desktop-entry"], std::string(APPLICATION_ID));
}

// With the tray icon's notifier, notifications go through it, each on a thread of its own, and
// never to the desktop's service; a refusal is the same warning.
TEST(DesktopHost, NotificationsThroughTheTrayIconsNotifier) {
  TempDir dir;
  const std::string result = testsupport::in_child([&] {
    // No service to reach: the system's road would warn with its own text.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    log::Capture capture;
    std::mutex mutex;
    std::vector<std::string> calls;
    bool on_caller = false;
    const auto caller = std::this_thread::get_id();
    // Declared after the mutex, the list and the flag, so the host is destroyed before what its
    // notifier refers to.
    DesktopHost host;
    host.set_notifier([&](const std::string& title, const std::string& body) -> base::Status {
      std::lock_guard lock(mutex);
      // The call is recorded before the refusal, so the refused one is counted too.
      calls.push_back(title + "|" + body);
      on_caller = on_caller || std::this_thread::get_id() == caller;
      if (title == "Refused") return base::fail("the notification area refused the notification");
      return {};
    });
    host.notify("Orvo 2.1 is out", "Update it from the launcher.");
    host.notify("Refused", "B");
    wait_for(
        [&] {
          std::lock_guard lock(mutex);
          // The warning can only follow the notifier's return, so two recorded calls alone don't
          // mean it has been logged. Waiting for both keeps the result complete.
          return calls.size() == 2 && !capture.messages(log::Level::Warn, "zelvanor_launcher").empty();
        },
        std::chrono::seconds(30));
    std::lock_guard lock(mutex);
    // The threads may run in either order; sorting makes the text the same each time.
    std::sort(calls.begin(), calls.end());
    std::string out;
    for (const auto& c : calls) out += c + "\n";
    if (on_caller) out += "on the caller's thread\n";
    for (const auto& w : capture.messages(log::Level::Warn)) out += "warning: " + w + "\n";
    return out;
  });
  EXPECT_EQ(result,
            "Orvo 2.1 is out|Update it from the launcher.\n"
            "Refused|B\n"
            "warning: notification: the notification area refused the notification\n");
}

TEST(DesktopHost, NotificationWithoutAServiceIsAWarning) {
  TempDir dir;
  const std::string warned = testsupport::in_child([&] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    log::Capture capture;
    // The host is a temporary that is gone after this statement, so the wait below also covers a
    // warning logged later than that.
    DesktopHost().notify("T", "B");
    wait_for([&] { return !capture.messages(log::Level::Warn, "zelvanor_launcher").empty(); }, std::chrono::seconds(30));
    auto w = capture.messages(log::Level::Warn, "zelvanor_launcher");
    return w.empty() ? std::string() : w[0];
  });
  EXPECT_TRUE(warned.starts_with("notification: ")) << warned;
}

}  // namespace
}  // namespace zelvanor_launcher

namespace zelvanor_launcher {
namespace {

// The folder chooser on a virtual display: it opens at the nearest existing folder of the start,
// Enter picks that folder, Escape cancels.
TEST(DesktopHost, FolderChooserOnAVirtualDisplay) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  TempDir dir;
  fs::create_directories(dir / "start");
  // The display outlives the child, whose toolkit would end it on a lost display connection.
  Spawned x = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  // Xvfb chooses a free display itself and writes its number to the pipe, so 99 becomes DISPLAY
  // ":99". An empty line means that it didn't start.
  const std::string number = read_line(x.out);
  const std::string result = testsupport::in_child([&]() -> std::string {
    if (number.empty()) return "no display";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("GTK_USE_PORTAL", "0", 1);
    // With no session bus and portals turned off, the chooser is the toolkit's own window on this
    // display, where xdotool can find it.
    std::string out;
    DesktopHost host;
    for (const char* key : {"Return", "Escape"}) {
      // pick_folder holds this thread until the dialog is answered, so the key has to come from
      // another one. The search waits for the window to appear, and the sleeps give it time to
      // take the focus and then the key.
      std::thread press([key] {
        const std::string cmd = fmt::format(
            "id=$(timeout 30 xdotool search --sync --onlyvisible --name '^zelvanor_launcher_app_tests$' | head -n 1) "
            "&& sleep 1 && xdotool windowfocus \"$id\" && sleep 0.5 && xdotool key {}",
            key);
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
      });
      // The folder "gone" doesn't exist, so the chooser opens at "start", and that is what Return
      // must give.
      const auto chosen = host.pick_folder((dir / "start" / "gone").string());
      press.join();
      out += fmt::format("{}: {}\n", key, chosen.value_or("none"));
    }
    return out;
  });
  if (x.pid > 0) {
    ::kill(x.pid, SIGTERM);
    ::waitpid(x.pid, nullptr, 0);
  }
  if (result == "no display") GTEST_SKIP() << "Xvfb didn't start";
  EXPECT_EQ(result, fmt::format("Return: {}\nEscape: none\n", (dir / "start").string()));
}

}  // namespace
}  // namespace zelvanor_launcher
