// Sections: run_command (codes, streams, environment, folders, start failures, limits, floods) ·
// run_to_exit and run_command_then · detached children · system program paths · quoting and texts.
#include "tovik_update/process.hpp"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "winroot/kit.hpp"

namespace process = tovik_update::process;
using namespace std::chrono_literals;
using process::PathStyle;
using process::ProcessCommand;
using testing::HasSubstr;

namespace {

using testsupport::Env;
using testsupport::read_file;
using testsupport::TempDir;

// The script travels as a single argument after -c, so it needs no quoting of its own. The command
// is returned by value so that a test can add variables or a folder before running it.
ProcessCommand sh(const std::string& script) {
  ProcessCommand c("/bin/sh");
  c.arg("-c").arg(script);
  return c;
}

// "probe" is the label that failure messages use in place of the program's name.
auto run(const std::string& script, std::chrono::nanoseconds limit = 10s) {
  return process::run_command(sh(script), "probe", limit);
}

}  // namespace

// On success stdout comes back as it was written. On failure the text is stderr, trimmed, or the
// label and exit code if stderr is blank; stdout is never used for it, as the exit 7 case shows.
// Bytes that aren't UTF-8 are replaced one by one with U+FFFD, so \377 and \300 each turn into EF
// BF BD.
TEST(ProcessRun, ExitCodesAndStreams) {
  struct Case {
    const char* script;
    bool ok;
    const char* text;
  } cases[] = {
      {"exit 0", true, ""},
      {"printf ' out \\n'; echo err >&2", true, " out \n"},  // untrimmed, stderr dropped
      {"echo '  \t' >&2; exit 1", false, "probe failed (exit code: 1)"},
      {"printf '  the message  \\n' >&2; exit 2", false, "the message"},
      {"echo out; exit 7", false, "probe failed (exit code: 7)"},
      {"printf 'a\\377b\\300'", true, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    auto r = run(c.script);
    ASSERT_EQ(r.has_value(), c.ok) << c.script;
    EXPECT_EQ(c.ok ? *r : r.error().text(), c.text) << c.script;
  }
}

// $$ is the shell's own process id, so the direct child dies by signal 9 and has no exit code to
// report.
TEST(ProcessRun, KilledChildIsNamedBySignal) {
  auto r = run("kill -9 $$");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "probe failed (signal: 9)");
}

TEST(ProcessRun, EnvironmentAdditionsAndWorkingFolder) {
  TempDir dir;
  Env env;
  env.set("ZL_INHERITED", "kept").set("ZL_REPLACED", "old");
  // cat runs only where stdin is no terminal, and anything it read would show up after the two
  // expected lines.
  auto c = sh("pwd; echo \"$ZL_INHERITED $ZL_REPLACED $ZL_NEW\"; test -t 0 || cat");
  c.set_env("ZL_REPLACED", "new").set_env("ZL_NEW", "a=b").current_dir(dir.path());
  auto r = process::run_command(c, "probe", 10s);
  ASSERT_TRUE(r) << r.error();
  // stdin is the null device: cat reads nothing and ends.
  EXPECT_EQ(*r, std::filesystem::canonical(dir.path()).string() + "\nkept new a=b\n");

  // A name set twice, inherited or not, arrives once with its last value (getenv reads the first).
  ProcessCommand twice("/usr/bin/printenv");
  twice.arg("ZL_REPLACED").set_env("ZL_REPLACED", "first").set_env("ZL_REPLACED", "second");
  EXPECT_EQ(process::run_command(twice, "printenv", 10s), std::string("second\n"));
}

TEST(ProcessRun, RemovedVariablesAreGoneAndNamesAreExact) {
  Env env;
  env.set("ZL_GONE", "x").set("ZL_KEPT", "y").set("zl_gone", "lower");
  // The form ${NAME-unset} prints "unset" only for a variable that doesn't exist, so one left
  // behind with an empty value would be noticed.
  auto c = sh("echo \"${ZL_GONE-unset} ${ZL_KEPT-unset} ${zl_gone-unset} ${ZL_SET-unset}\"");
  // Removing and setting one name sets it: additions go over what is left.
  c.remove_env("ZL_GONE").remove_env("ZL_SET").set_env("ZL_SET", "added");
  EXPECT_EQ(process::run_command(c, "probe", 10s), std::string("unset y lower added\n"));
}

// Works on plain lists, so the Windows name rule can be checked on any platform.
TEST(ProcessEnvironment, ChildEnvironmentByNameRule) {
  // The second entry's name itself begins with an equals sign: the name is "=C:" and the value
  // C:\work, so a split at the first sign would give an empty name.
  const std::vector<std::string> inherited = {"Path=C:\\bin", "=C:=C:\\work", "TEMP=a", "temp=b", "Zed=1"};
  ProcessCommand c("x");
  c.remove_env("TEMP").set_env("PATH", "D:\\bin").set_env("New", "1").set_env("NEW", "2");
  using process::EnvNames;
  // With exact names, removing TEMP leaves temp, and Path stays beside the added PATH. Inherited
  // entries keep their order and additions follow in the order they were set.
  EXPECT_EQ(process::child_environment(inherited, c, EnvNames::Exact),
            (std::vector<std::string>{"Path=C:\\bin", "=C:=C:\\work", "temp=b", "Zed=1", "PATH=D:\\bin", "New=1",
                                      "NEW=2"}));
  // Windows: one name whatever its case, the last value wins, and the block is sorted by name.
  EXPECT_EQ(process::child_environment(inherited, c, EnvNames::IgnoreCase),
            (std::vector<std::string>{"=C:=C:\\work", "NEW=2", "PATH=D:\\bin", "Zed=1"}));
}

// A nonzero code is a result here, not a failure as it is for run_command; only a child ended by a
// signal or one that never started gives an error. Without a label, messages use the program's
// file name, without its folder.
TEST(ProcessExit, RunToExitGivesTheCodeWithoutCapturing) {
  struct Case {
    const char* script;
    const char* result;  // the exit code, or "!" and the failure
  } cases[] = {
      {"exit 0", "0"},
      {"exit 3", "3"},
      // Output goes to the null device, so even a flood can't block the child.
      {"head -c 4194304 /dev/zero; head -c 4194304 /dev/zero >&2; test -t 0 || cat; exit 5", "5"},
      {"kill -9 $$", "!sh was ended by signal 9"},
  };
  for (const Case& c : cases) {
    auto r = process::run_to_exit(sh(c.script));
    EXPECT_EQ(r ? std::to_string(*r) : "!" + r.error().text(), c.result) << c.script;
  }
  auto missing = process::run_to_exit(ProcessCommand("/nonexistent/msiexec.exe"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "couldn't start msiexec.exe (No such file or directory (os error 2))");
}

TEST(ProcessRun, RunCommandThenReturnsBeforeTheChildEnds) {
  TempDir dir;
  // The child loops until this file exists, so it can't end before the test lets it.
  auto release = dir.path() / "release";
  std::promise<process::Result<std::string>> outcome;
  auto t0 = std::chrono::steady_clock::now();
  auto started = process::run_command_then(
      sh("while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done; echo done"), "probe", 60s,
      [&](process::Result<std::string> r) { outcome.set_value(std::move(r)); });
  ASSERT_TRUE(started) << started.error();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  auto future = outcome.get_future();
  // A wait of zero only looks at the state: the callback can't have run yet, since the release
  // file isn't there.
  EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
  testsupport::write_file(release, "");
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), std::string("done\n"));

  bool called = false;
  // A start failure comes back from the call itself, and the callback isn't called for it, so a
  // caller has to handle both ways.
  auto failed = process::run_command_then(ProcessCommand("/nonexistent/gdbus"), "gdbus", 5s,
                                          [&](process::Result<std::string>) { called = true; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "couldn't start gdbus (No such file or directory (os error 2))");
  EXPECT_FALSE(called);
}

TEST(ProcessRun, RelativeProgramIsFoundFromTheCallersFolderNotTheChilds) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "apps" / "orvo");
  std::filesystem::path script = dir.path() / "apps" / "orvo" / "orvo";
  // The temporary stream closes at the end of this statement; a script still open for writing
  // could be refused at start.
  std::ofstream(script) << "#!/bin/sh\npwd\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The current folder belongs to the whole test process, so it is put back before the first
  // assertion that could leave the test early.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Program and working folder are both relative to the caller's folder. Looking the program up
  // after the change of folder would search for apps/orvo/apps/orvo/orvo and find nothing.
  ProcessCommand c(std::filesystem::path("apps") / "orvo" / "orvo");
  c.current_dir(std::filesystem::path("apps") / "orvo");
  auto r = process::run_command(c, "orvo", 10s);
  std::filesystem::current_path(old);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::filesystem::canonical(dir.path() / "apps" / "orvo").string() + "\n");
}

TEST(ProcessRun, StartFailures) {
  auto r = process::run_command(ProcessCommand("/nonexistent/tasklist.exe"), "tasklist", 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't start tasklist (No such file or directory (os error 2))");

  auto nul = sh("true");
  // The explicit length 3 keeps the zero byte. Program arguments end at the first zero byte, so
  // passing this on would silently shorten it to "a"; it has to be refused instead.
  nul.arg(std::string("a\0b", 3));
  r = process::run_command(nul, "probe", 5s);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), HasSubstr("couldn't start probe (")) << r.error();

  // A script without an interpreter line is refused, never handed to a shell.
  TempDir dir;
  std::filesystem::path bare = dir.path() / "setup";
  std::ofstream(bare) << "echo ran\n";
  std::filesystem::permissions(bare, std::filesystem::perms::owner_all);
  r = process::run_command(ProcessCommand(bare), "setup", 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't start setup (Exec format error (os error 8))");

  // spawn_detached is given no label, so its message says "it".
  auto d = process::spawn_detached(ProcessCommand("/nonexistent/explorer.exe"));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "couldn't start it (No such file or directory (os error 2))");
}

TEST(ProcessRun, LimitTerminatesRunningChild) {
  auto t0 = std::chrono::steady_clock::now();
  // exec turns the shell into sleep, so ending the direct child ends the sleep as well. The
  // message cuts 2.5 seconds down to 2, but the limit itself runs its full length, which the lower
  // bound on the time checks.
  auto r = run("exec sleep 30", 2500ms);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "probe didn't finish within 2 seconds");
  EXPECT_GE(took, 2500ms);
  EXPECT_LT(took, 10s);  // the kill comes at the limit; the margin is for a loaded machine

  t0 = std::chrono::steady_clock::now();
  // Zero is a limit that is over at once, not a way of asking for none.
  r = run("exec sleep 30", 0s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "probe didn't finish within 0 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

// The shell exits with 0 at once, but the background sleep has inherited its output pipes, so
// their end doesn't come. The call must give up at the limit without waiting for the sleep or
// killing it.
TEST(ProcessRun, GrandchildHoldingPipesGivesLimitWithoutKilling) {
  TempDir dir;
  auto pid_file = dir.path() / "pid";
  auto t0 = std::chrono::steady_clock::now();
  auto r = run("sleep 20 & echo $! > '" + pid_file.string() + "'; exit 0", 1s);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "probe didn't finish within 1 seconds");
  EXPECT_LT(took, 10s);  // not the grandchild's 20 seconds
  pid_t grandchild = std::stoi(read_file(pid_file));
  // Signal 0 delivers nothing and only tests whether the process exists.
  EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild must be left running";
  ::kill(grandchild, SIGKILL);
}

TEST(ProcessRun, FloodIsCappedAndDrained) {
  // 20 MiB on each stream: neither blocks, and the output keeps the first 8 MiB.
  auto r = run("head -c 20971520 /dev/zero | tr '\\0' x; head -c 20971520 /dev/zero >&2", 60s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size(), process::OUTPUT_CAP);
  EXPECT_EQ(r->find_first_not_of('x'), std::string::npos);
}

TEST(ProcessSpawn, DetachedReturnsAtOnceAndIgnoresFlags) {
  winroot::Kit kit;
  ProcessCommand c(kit.tool("app"));
  c.arg("one").arg("two words").flags(process::NO_CONSOLE_WINDOW);
  c.stdout_mode = process::Stdio::Pipe;  // overridden: detached children get the null device
  winroot::Answer slow;
  // 1 MiB is more than a pipe usually holds, and the delay of 15 seconds lies well over the 5
  // allowed below, so waiting for the child would fail the test.
  slow.out = std::string(1 << 20, 'y');
  slow.delay = 15s;
  kit.answer("app", slow);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(process::spawn_detached(c));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // spawn_detached can return before the child has recorded its call, so the record has to be
  // waited for.
  auto calls = kit.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"one", "two words"}));
}

// The Windows style takes a root with a drive and separator, or one starting with two backslashes;
// \Windows and C:Windows still depend on a current drive or folder and are refused. A root that
// already ends in a separator gets no second one, and an empty root counts as missing.
TEST(ProcessPaths, SystemProgramPath) {
  struct Case {
    std::optional<std::string_view> root;
    PathStyle style;
    const char* result;  // starting with '!' for an error
  } cases[] = {
      {"C:\\Windows", PathStyle::Windows, "C:\\Windows\\System32\\tasklist.exe"},
      {"C:\\", PathStyle::Windows, "C:\\System32\\tasklist.exe"},
      {"d:/win", PathStyle::Windows, "d:/win\\System32\\tasklist.exe"},
      {"\\\\server\\share\\Windows", PathStyle::Windows, "\\\\server\\share\\Windows\\System32\\tasklist.exe"},
      {"\\\\?\\C:\\Windows", PathStyle::Windows, "\\\\?\\C:\\Windows\\System32\\tasklist.exe"},
      {"\\Windows", PathStyle::Windows, "!Windows provided a non-absolute system folder"},
      {"C:Windows", PathStyle::Windows, "!Windows provided a non-absolute system folder"},
      {"Windows", PathStyle::Windows, "!Windows provided a non-absolute system folder"},
      {"", PathStyle::Windows, "!Windows didn't provide its system folder"},
      {std::nullopt, PathStyle::Windows, "!Windows didn't provide its system folder"},
      {"/tmp/w/Windows", PathStyle::Posix, "/tmp/w/Windows/System32/tasklist.exe"},
      {"/tmp/w/Windows/", PathStyle::Posix, "/tmp/w/Windows/System32/tasklist.exe"},
      {"tmp/Windows", PathStyle::Posix, "!Windows provided a non-absolute system folder"},
      {"C:\\Windows", PathStyle::Posix, "!Windows provided a non-absolute system folder"},
      {"", PathStyle::Posix, "!Windows didn't provide its system folder"},
  };
  for (const Case& c : cases) {
    // The relative part is given with a backslash for both styles; Posix turns it into a slash.
    auto r = process::system_program_path(c.root, "System32\\tasklist.exe", c.style);
    std::string got = r ? *r : "!" + r.error().text();
    EXPECT_EQ(got, c.result) << (c.root ? *c.root : "<unset>");
  }
}

TEST(ProcessPaths, WindowsSystemProgramReadsSystemRoot) {
  Env env;
  env.set("SystemRoot", std::nullopt);
  EXPECT_EQ(process::windows_system_program("explorer.exe").error().text(), "Windows didn't provide its system folder");
  env.set("SystemRoot", "relative/Windows");
  EXPECT_EQ(process::windows_system_program("explorer.exe").error().text(), "Windows provided a non-absolute system folder");

  // The kit points SystemRoot at its own folder, so it is made only after the two failing values
  // have been checked.
  winroot::Kit kit;
  auto p = process::windows_system_program("System32\\tasklist.exe");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, kit.system_root() / "System32" / "tasklist.exe");
  EXPECT_TRUE(std::filesystem::exists(*p));
}

TEST(ProcessQuoting, WindowsArguments) {
  struct Case {
    const char* arg;
    const char* quoted;
    const char* always;  // quoted even where it needs no quotes
  } cases[] = {
      {"plain", "plain", "\"plain\""},
      {"", "\"\"", "\"\""},
      {"two words", "\"two words\"", "\"two words\""},
      {"tab\there", "\"tab\there\"", "\"tab\there\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\"", "\"C:\\Program Files\\\\\""},  // trailing backslash doubled before the quote
      {"C:\\dir\\", "C:\\dir\\", "\"C:\\dir\\\\\""},  // unquoted: backslashes stay
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "a\\\\\\\"b", "\"a\\\\\\\"b\""},  // backslashes before a quote doubled, the quote escaped
      {"IMAGENAME eq Writer.exe", "\"IMAGENAME eq Writer.exe\"", "\"IMAGENAME eq Writer.exe\""},
      {"https://x.test/a,b", "https://x.test/a,b", "\"https://x.test/a,b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(process::quote_windows_arg(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(process::quote_windows_arg(c.arg, true), c.always) << c.arg;
  }

  ProcessCommand c("C:\\Windows\\explorer.exe");
  // raw_arg goes in untouched, with its own inner quotes, while arg quotes "x y" as usual; a
  // single space separates them.
  c.raw_arg("/select,\"C:\\a b\\c.txt\"").arg("x y");
  EXPECT_EQ(process::windows_command_line(c), "\"C:\\Windows\\explorer.exe\" /select,\"C:\\a b\\c.txt\" \"x y\"");
  // The program is not an argument: backslashes before its closing quote stay single.
  EXPECT_EQ(process::windows_command_line(ProcessCommand("C:\\Tools\\")), "\"C:\\Tools\\\"");
}

// Small codes are printed in decimal. Codes with the top bit set are printed in hexadecimal, and
// 0x80000000 is the lowest of these.
TEST(ProcessText, ExitStatusAndSystemError) {
  EXPECT_EQ(process::exit_status_text(0), "exit code: 0");
  EXPECT_EQ(process::exit_status_text(1603), "exit code: 1603");
  EXPECT_EQ(process::exit_status_text(0xC0000005u), "exit code: 0xc0000005");
  EXPECT_EQ(process::exit_status_text(0x80000000u), "exit code: 0x80000000");
  EXPECT_EQ(process::system_error_text(2), "No such file or directory (os error 2)");
}
