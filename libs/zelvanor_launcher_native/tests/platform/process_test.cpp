// Sections: Windows file names · the task list · Flatpak · opening and revealing (explorer forms,
// the Linux reveal, the link fallback) · the chat link detection.
#include "zelvanor_launcher_native/process.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "tovik_update/registry.hpp"
#include "winroot/kit.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/packages.hpp"

namespace fs = std::filesystem;
namespace process = zelvanor_launcher_native::process;
namespace registry = tovik_update::registry;
namespace zlog = base::log;
using namespace std::chrono_literals;
using process::ProcessCommand;
using testing::ElementsAre;

namespace {

using Strings = std::vector<std::string>;

using testsupport::Env;

// Makes a failed comparison readable and keeps a missing name apart from an empty one.
std::string display(const std::optional<std::string_view>& v) { return v ? std::string(*v) : "<none>"; }

}  // namespace

// Windows rules apply whatever system this runs on; std::filesystem on Linux would take a
// backslash for an ordinary character. Both slashes separate, and a trailing separator or single
// dot is dropped, so C:\Tovik\. gives Tovik. A path that ends in two dots has no name, and neither
// has a bare drive or a share: in \\server\share the share belongs to the root, and only a part
// after it can be a name.
TEST(ProcessFileName, WindowsRules) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
  } cases[] = {
      {"C:\\Program Files\\Tovik\\Writer.exe", "Writer.exe"},
      {"C:/Tovik/Writer.exe", "Writer.exe"},
      {"/opt/tovik/writer", "writer"},
      {"Writer.exe", "Writer.exe"},
      {"C:\\Tovik\\", "Tovik"},
      {"C:\\Tovik\\.", "Tovik"},
      {"C:\\Tovik\\..", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"\\", std::nullopt},
      {"", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"\\\\server\\share\\app.exe", "app.exe"},
      {"\\\\?\\C:\\app.exe", "app.exe"},
      {"\\\\?\\UNC\\server\\share", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(display(process::windows_file_name(c.path)), display(c.name)) << c.path;
}

// "running", "not running", or "unknown: " and the reason.
std::string answer(const process::Result<bool>& running) {
  if (!running) return "unknown: " + running.error().text();
  return *running ? "running" : "not running";
}

// Only the file name reaches the task list, so the folder in the path has no say in the answer.
// That is why the Linux form below is found as well as the Windows one.
TEST(ProcessIsRunning, AsksTheTaskList) {
  winroot::Kit kit;
  // Upper-case name against the task list's own spelling; Windows and Linux path forms.
  EXPECT_EQ(answer(process::is_running("C:\\Program Files\\Tovik\\TOVIKWRITER.EXE")), "running");
  EXPECT_EQ(answer(process::is_running("/opt/tovik/tovikwriter.exe")), "running");
  EXPECT_EQ(answer(process::is_running("C:\\Tovik\\Sheets.exe")), "not running");
  auto calls = kit.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].program, "tasklist.exe");
  // The name goes into the filter as the caller spelled it, so matching it against the list's own
  // spelling has to ignore case.
  EXPECT_THAT(calls[0].args, ElementsAre("/FI", "IMAGENAME eq TOVIKWRITER.EXE", "/NH", "/FO", "CSV"));

  // Paths without a file name never reach the task list.
  EXPECT_EQ(answer(process::is_running("C:\\")), "not running");
  EXPECT_EQ(answer(process::is_running("C:\\Tovik\\..")), "not running");
  // This path does have a last part, but 0xFF never occurs in valid UTF-8, so it can't be passed
  // on as text.
  EXPECT_EQ(answer(process::is_running("C:\\Tovik\\bad\xFF.exe")), "not running");
  // Still the three calls from above: the last three answers came without starting anything.
  EXPECT_EQ(kit.calls().size(), 3u);

  // A task list that fails is no answer: the app may well be running.
  winroot::Answer broken;
  broken.err = "ERROR: access denied";
  broken.exit_code = 1;
  kit.answer("tasklist.exe", broken);
  EXPECT_EQ(answer(process::is_running("TovikWriter.exe")), "unknown: ERROR: access denied");
}

// The tool is looked for under SystemRoot. With that unset or relative, the answer is a plain "not
// running" and not an error, unlike a task list that ran and failed.
TEST(ProcessIsRunning, FalseWithoutSystemRoot) {
  winroot::Kit kit;
  Env env;
  // Must come after the kit is made, because the kit points SystemRoot at a folder of its own.
  env.set("SystemRoot", std::nullopt);
  EXPECT_EQ(answer(process::is_running("TovikWriter.exe")), "not running");
  env.set("SystemRoot", "Windows");
  EXPECT_EQ(answer(process::is_running("TovikWriter.exe")), "not running");
  EXPECT_TRUE(kit.calls().empty());
}

TEST(ProcessFlatpak, CommandsAndArguments) {
  Env env;
  env.set("FLATPAK_ID", std::nullopt);
  // Flatpak puts this file into its sandboxes, and clearing FLATPAK_ID can't hide it, so the
  // checks for the outside form can't hold there.
  if (fs::exists("/.flatpak-info")) GTEST_SKIP() << "running inside a sandbox";
  EXPECT_FALSE(process::in_sandbox());
  ProcessCommand outside = process::flatpak_command();
  EXPECT_EQ(outside.program, "flatpak");
  EXPECT_TRUE(outside.args.empty());
  EXPECT_EQ(outside.creation_flags, process::NO_CONSOLE_WINDOW);

  // Even an empty value counts as inside: it is enough that the variable exists.
  env.set("FLATPAK_ID", "");
  EXPECT_TRUE(process::in_sandbox());
  ProcessCommand inside = process::flatpak_command();
  EXPECT_EQ(inside.program, "flatpak-spawn");
  // Inside, flatpak has to run on the host, so it becomes an argument of flatpak-spawn and no
  // longer the program itself.
  EXPECT_EQ(inside.args, (std::vector<process::Arg>{{"--host"}, {"flatpak"}}));
  EXPECT_EQ(inside.creation_flags, process::NO_CONSOLE_WINDOW);

  // The first equals sign after --env= ends the name, so those in the value need no escaping, and
  // an empty value still keeps its sign.
  EXPECT_EQ(process::env_args({{"TOVIK_VERSIONS_FILE", "C:\\a=b\\versions.json"}, {"EMPTY", ""}}),
            (Strings{"--env=TOVIK_VERSIONS_FILE=C:\\a=b\\versions.json", "--env=EMPTY="}));

  namespace packages = zelvanor_launcher_native::packages;
  // No installation given means the system one. The two known names are matched exactly, so User
  // with a capital is taken for the name of another installation.
  EXPECT_EQ(packages::flatpak_scope(std::nullopt), "--system");
  EXPECT_EQ(packages::flatpak_scope("system"), "--system");
  EXPECT_EQ(packages::flatpak_scope("user"), "--user");
  EXPECT_EQ(packages::flatpak_scope("User"), "--installation=User");
  EXPECT_EQ(packages::flatpak_scope("extra"), "--installation=extra");
}

TEST(ProcessFlatpak, LaunchBinaryWithEnv) {
  winroot::Kit kit;
  Env env;
  env.set("FLATPAK_ID", std::nullopt);
  if (fs::exists("/.flatpak-info")) GTEST_SKIP() << "running inside a sandbox";
  fs::path app = kit.tool("writer");
  ASSERT_TRUE(process::launch_binary_with_env(app, {"--open", "a b.docx"}, {{"TOVIK_VERSIONS_FILE", "x=y"}}));
  // The app runs as a process of its own and may record its call after the launch returned, so the
  // test waits for it.
  auto calls = kit.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "writer");
  EXPECT_THAT(calls[0].args, ElementsAre("--open", "a b.docx"));
  EXPECT_EQ(calls[0].env["TOVIK_VERSIONS_FILE"], "x=y");
  // The app starts in its own folder. canonical() resolves links in the temporary path so that
  // both sides have the same form.
  EXPECT_EQ(fs::path(calls[0].cwd), fs::canonical(app.parent_path()));

  // Inside a sandbox the app starts through flatpak-spawn on the host, found on PATH.
  fs::path spawn = kit.tool("flatpak-spawn");
  // PATH holds just the tool's folder, so the flatpak-spawn that is found can only be the kit's.
  env.set("FLATPAK_ID", "org.example.Launcher").set("PATH", spawn.parent_path().string());
  ASSERT_TRUE(process::launch_binary_with_env(app, {"--open"}, {{"A", "1=2"}}));
  calls = kit.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].program, "flatpak-spawn");
  // flatpak-spawn reads options up to the program's path, so the variables must come before it;
  // what follows the path belongs to the app.
  EXPECT_THAT(calls[1].args, ElementsAre("--host", "--env=A=1=2", app.string(), "--open"));

  // Back outside, the app itself is the process being started, so a missing file makes the call
  // fail at once.
  env.set("FLATPAK_ID", std::nullopt);
  auto missing = process::launch_binary_with_env(kit.dir() / "nothing-here", {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "couldn't start it (No such file or directory (os error 2))");
}

TEST(ProcessOpen, ExplorerForms) {
  // The Windows command lines, as explorer.exe would receive them.
  Env env;
  // These checks run before the kit exists, since it would set SystemRoot to a usable folder. An
  // unset and a relative value give different errors.
  env.set("SystemRoot", std::nullopt);
  EXPECT_EQ(process::explorer_opener("https://example.com").error().text(), "Windows didn't provide its system folder");
  EXPECT_EQ(process::explorer_reveal("C:/x.txt").error().text(), "Windows didn't provide its system folder");
  env.set("SystemRoot", "Windows");
  EXPECT_EQ(process::explorer_opener("x").error().text(), "Windows provided a non-absolute system folder");

  winroot::Kit kit;
  const std::string explorer = (kit.system_root() / "explorer.exe").string();
  // The target always in quotes: explorer splits its command line at commas outside quotes.
  struct Open {
    const char* target;
    const char* arg;
  } opens[] = {
      {"C:\\Users\\me\\My Files", "\"C:\\Users\\me\\My Files\""},
      {"https://example.com/a?b=1&c=2", "\"https://example.com/a?b=1&c=2\""},
      {"https://example.com/p,q;r", "\"https://example.com/p,q;r\""},
      {"C:\\Apps\\", "\"C:\\Apps\\\\\""},
  };
  // The last target ends in a backslash, which comes out doubled: under the usual Windows argument
  // rules a single one would escape the closing quote.
  for (const Open& o : opens) {
    auto open = process::explorer_opener(o.target);
    ASSERT_TRUE(open) << open.error();
    EXPECT_EQ(open->creation_flags, process::NO_CONSOLE_WINDOW);
    EXPECT_EQ(process::windows_command_line(*open), "\"" + explorer + "\" " + o.arg);
  }

  // A quote would end explorer's quoting (it reads no escapes) and a control character has no
  // place in a link: both are refused before anything starts.
  for (const char* target : {"https://example.com/a\",C:\\Apps\\x.exe", "https://example.com/a\nb", "\"C:\\x\""}) {
    auto open = process::explorer_opener(target);
    ASSERT_FALSE(open) << target;
    EXPECT_EQ(open.error().text(), fmt::format("{} isn't a usable link", target));
  }

  struct Case {
    const char* path;
    const char* arg;
  } cases[] = {
      {"C:/Users/me/Downloads/setup.msi", "/select,\"C:\\Users\\me\\Downloads\\setup.msi\""},
      {"C:\\Program Files\\Tovik\\Writer.exe", "/select,\"C:\\Program Files\\Tovik\\Writer.exe\""},
  };
  // The first path is given with forward slashes and must reach explorer with backslashes.
  for (const Case& c : cases) {
    auto reveal = process::explorer_reveal(c.path);
    ASSERT_TRUE(reveal) << reveal.error();
    ASSERT_EQ(reveal->args.size(), 1u);
    // The quotes enclose the path alone and not /select, in front of it. The usual quoting would
    // wrap the whole argument and escape the quotes inside, so it must be off for this one.
    EXPECT_TRUE(reveal->args[0].raw);
    EXPECT_EQ(process::windows_command_line(*reveal), "\"" + explorer + "\" " + c.arg);
  }

  // Started against the stand-in, the raw argument arrives whole.
  ASSERT_TRUE(process::spawn_detached(*process::explorer_reveal("C:/a b/c.txt")));
  ASSERT_TRUE(process::spawn_detached(*process::explorer_opener("https://github.com/quenz/zelvanor")));
  auto calls = kit.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  // The two programs run side by side and may record their calls in either order.
  Strings seen = {calls[0].args.at(0), calls[1].args.at(0)};
  EXPECT_THAT(seen, testing::UnorderedElementsAre("/select,\"C:\\a b\\c.txt\"", "\"https://github.com/quenz/zelvanor\""));
}

// Both reveal forms refuse a path that holds a quote or isn't valid UTF-8, with the same words. In
// the message the bad byte 0xFF is replaced by U+FFFD, three bytes in UTF-8, so the text can be
// shown.
TEST(ProcessOpen, UnusablePathsStartNothing) {
  winroot::Kit kit;
  process::DesktopTools tools{kit.tool("xdg-open"), kit.tool("gdbus")};
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {"C:\\say \"hi\".txt", "C:\\say \"hi\".txt isn't a usable path"},
      {"/tmp/bad\xFF.txt", "/tmp/bad\xEF\xBF\xBD.txt isn't a usable path"},
  };
  for (const Case& c : cases) {
    auto windows = process::explorer_reveal(c.path);
    ASSERT_FALSE(windows);
    EXPECT_EQ(windows.error().text(), c.error);
    auto linux_form = process::xdg_reveal(c.path, tools);
    ASSERT_FALSE(linux_form);
    EXPECT_EQ(linux_form.error().text(), c.error);
  }
  // There is no event to wait for when nothing should happen, so the pause gives a wrongly started
  // program time to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(kit.calls().empty());
}

TEST(ProcessOpen, XdgRevealAsksTheFileManagerThenFallsBack) {
  winroot::Kit kit;
  process::DesktopTools tools{kit.tool("xdg-open"), kit.tool("gdbus")};
  // The space, the apostrophe and the percent sign must come out as %20, %27 and %25. A bare
  // apostrophe would end the quoted string in the list that gdbus parses.
  const fs::path file = "/home/me/Tovik Apps/it's 100%.msi";

  // ShowItems can select the file within its folder; xdg-open has no such request, which makes it
  // the second choice.
  ASSERT_TRUE(process::xdg_reveal(file, tools));
  auto calls = kit.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "gdbus");
  EXPECT_THAT(calls[0].args,
              ElementsAre("call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                          "--object-path", "/org/freedesktop/FileManager1", "--method",
                          "org.freedesktop.FileManager1.ShowItems",
                          "['file:///home/me/Tovik%20Apps/it%27s%20100%25.msi']", "''"));

  // No file manager on the bus: the folder opens instead. A kit of its own, answered before the
  // call: the first reveal's gdbus runs on unwatched and may read its answer late.
  winroot::Kit no_manager;
  process::DesktopTools bare{no_manager.tool("xdg-open"), no_manager.tool("gdbus")};
  winroot::Answer no_service;
  no_service.err = "Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown";
  no_service.exit_code = 1;
  no_manager.answer("gdbus", no_service);
  ASSERT_TRUE(process::xdg_reveal(file, bare));
  calls = no_manager.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].program, "gdbus");
  EXPECT_EQ(calls[1].program, "xdg-open");
  // The fallback gets the folder: given the file, xdg-open would open it instead of showing where
  // it is.
  EXPECT_THAT(calls[1].args, ElementsAre("/home/me/Tovik Apps"));

  // Neither tool present: the start failure of the fallback is the answer.
  process::DesktopTools none{kit.dir() / "no-xdg-open", kit.dir() / "no-gdbus"};
  // With no gdbus to start there is no answer to wait for, so the fallback is tried within the
  // call and its error can still be returned.
  auto r = process::xdg_reveal(file, none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't start it (No such file or directory (os error 2))");
}

TEST(ProcessOpen, XdgRevealDoesNotWaitForTheFileManager) {
  winroot::Kit kit;
  process::DesktopTools tools{kit.tool("xdg-open"), kit.tool("gdbus")};
  winroot::Answer slow_failure;
  // Six seconds is twice the limit checked below, so a reveal that waited for gdbus couldn't pass.
  // The later wait for two calls allows 30 seconds because the fallback starts only after this
  // delay.
  slow_failure.delay = 6s;
  slow_failure.exit_code = 1;
  kit.answer("gdbus", slow_failure);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(process::xdg_reveal("/home/me/Tovik Apps/orvo.msi", tools));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  // The fallback is decided once the file manager answered, on another thread.
  auto calls = kit.wait_for_calls(2, 30s);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].program, "gdbus");
  EXPECT_EQ(calls[1].program, "xdg-open");
  EXPECT_THAT(calls[1].args, ElementsAre("/home/me/Tovik Apps"));
  // The folder may open only once gdbus has failed, so at least its whole delay must have passed
  // by now.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 6s);
}

TEST(ProcessOpen, XdgOpener) {
  winroot::Kit kit;
  process::DesktopTools tools{kit.tool("xdg-open"), kit.tool("gdbus")};
  ProcessCommand c = process::xdg_opener("https://github.com/quenz/zelvanor/releases", tools);
  EXPECT_EQ(c.creation_flags, process::NO_CONSOLE_WINDOW);
  ASSERT_TRUE(process::spawn_detached(c));
  auto calls = kit.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, ElementsAre("https://github.com/quenz/zelvanor/releases"));
  // A full path means that starting the tool needs no search through PATH.
  EXPECT_EQ(process::desktop_tools().xdg_open.is_absolute(), true);
  // Encoding works on the UTF-8 bytes, so the one letter ü becomes %C3%BC. The slashes stay, as
  // they separate the parts of the path.
  EXPECT_EQ(process::file_uri("/a b/ü\"'"), "file:///a%20b/%C3%BC%22%27");
}

TEST(ProcessOpen, FallbackWhenTheLinkCannotBeOpened) {
  winroot::Kit kit;
  fs::path xdg = kit.tool("xdg-open");
  zlog::Capture capture;
  // The first link's program is missing; the fallback opens.
  auto opener = [&](std::string_view target) -> process::Result<ProcessCommand> {
    // The command is built without trouble for both links. For the invite it names a missing file,
    // so the failure comes only when the command is started.
    ProcessCommand c(target == "discord://-/invite/zelvanor" ? kit.dir() / "missing" : xdg);
    c.arg(std::string(target));
    return c;
  };
  process::open_with_fallback(opener, process::DISCORD_INVITE_URL, process::DISCUSSIONS_URL);
  auto calls = kit.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, ElementsAre("https://github.com/quenz/zelvanor/discussions"));
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::process"),
              ElementsAre("couldn't open discord://-/invite/zelvanor; falling back to "
                          "https://github.com/quenz/zelvanor/discussions"));

  // No explorer to resolve: the warnings in order (the fallback's failure too), and nothing opened.
  capture.clear();
  Env env;
  env.set("SystemRoot", std::nullopt);
  // Here the opener itself fails, before there is a command to start, and it does so for both
  // links.
  process::open_with_fallback(process::explorer_opener, "discord://x", "https://y");
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::process"),
              ElementsAre("couldn't resolve the system opener for discord://x: Windows didn't provide its system folder",
                          "couldn't open discord://x; falling back to https://y",
                          "couldn't open https://y either: Windows didn't provide its system folder"));
  std::this_thread::sleep_for(100ms);
  // Still the one call from the first half.
  EXPECT_EQ(kit.calls().size(), 1u);
}

TEST(ProcessDiscord, DetectionVerdictAndStartOnce) {
  // Declared before the detection so that it is destroyed after it: the probe reads this flag by
  // reference on another thread. While the flag is false the probe can't finish, which keeps the
  // time before the verdict open for the checks.
  std::atomic<bool> release{false};
  process::HandlerDetection detection([&] {
    while (!release) std::this_thread::sleep_for(1ms);
    return true;
  });
  // Before the verdict: the discussions page.
  EXPECT_EQ(detection.url(), process::DISCUSSIONS_URL);
  std::vector<std::thread> callers;
  // Eight threads make 800 calls in all, many at the same moment, and still one detection thread
  // may start. A plain check followed by a start could let two callers through.
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 100; ++j) detection.ensure_started();
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(detection.threads_started(), 1);
  release = true;
  // Polls up to 1000 times with 5 ms between, about five seconds, so a verdict that doesn't come
  // fails the check below.
  for (int i = 0; i < 1000 && !detection.finished(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(detection.finished());
  // A positive verdict switches the link from the discussions page to the invite.
  EXPECT_EQ(detection.url(), process::DISCORD_INVITE_URL);
  EXPECT_EQ(detection.threads_started(), 1);
}

// A handler counts when the default value of its command key holds text that isn't blank. A blank
// one doesn't end the search: with only spaces and a tab under the current user, the command in
// the machine's 64-bit view is still found. The 32-bit view alone isn't enough.
TEST(ProcessDiscord, RegistryProbes) {
  testsupport::TempDir tmp("zl-discord");
  const fs::path dir = tmp.path();
  const std::string user_key = "Software\\Classes\\discord\\shell\\open\\command";
  // The classes root already shows what lies under Software\Classes, so its key starts at the
  // scheme's name.
  const std::string classes_key = "discord\\shell\\open\\command";
  const std::string command = "\"C:\\Users\\me\\AppData\\Local\\Discord\\Update.exe\" --url -- \"%1\"";
  using registry::Root;
  // One value to put into the store before the probe runs.
  struct Plant {
    Root root;
    std::string key;
    std::optional<registry::Value> value;  // none: the key with another value only
  };
  struct Case {
    const char* name;
    std::vector<Plant> plants;
    bool found;
  } cases[] = {
      {"nothing registered", {}, false},
      {"current user", {{Root::CurrentUser, user_key, registry::sz(command)}}, true},
      {"classes root", {{Root::ClassesRoot, classes_key, registry::sz(command)}}, true},
      {"blank user value, machine command",
       {{Root::CurrentUser, user_key, registry::sz("  \t ")}, {Root::LocalMachine64, user_key, registry::sz(command)}},
       true},
      {"key without a default value", {{Root::CurrentUser, user_key, std::nullopt}}, false},
      {"not text", {{Root::CurrentUser, user_key, registry::dword(1)}}, false},
      {"expandable text", {{Root::ClassesRoot, classes_key, registry::sz(command, registry::Type::ExpandSz)}}, true},
      {"32-bit view only", {{Root::LocalMachine32, user_key, registry::sz(command)}}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new store file for each case, so no entry from the case before can be found.
    registry::set_location(dir / ("registry-" + std::to_string(n++) + ".json"));
    for (const Plant& p : c.plants) {
      // An empty name addresses the key's default value, where Windows keeps the command. Without
      // a value to plant, Other is written instead: the key then exists, but its default value
      // doesn't.
      auto w = p.value ? registry::write(p.root, p.key, "", *p.value)
                       : registry::write(p.root, p.key, "Other", registry::sz("x"));
      ASSERT_TRUE(w) << w.error();
    }
    EXPECT_EQ(process::discord_handler_registered(), c.found) << c.name;
  }
  // The location stays set beyond this test, so it is put back before the temporary folder is
  // destroyed.
  registry::set_location(std::nullopt);
}
