// The process member on the Windows API: what a real child receives.
#include "tovik_update/process.hpp"

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows_support_win32.hpp"

namespace process = tovik_update::process;
using namespace std::chrono_literals;

namespace {

// The first argument added by a test chooses what the child does: list its arguments, show its
// command line, exit with a code, print a variable or probe a handle.
process::ProcessCommand child() {
  process::ProcessCommand c(win64_test::program_dir() / "echo_child.exe");
  c.stdout_mode = process::Stdio::Pipe;
  c.stderr_mode = process::Stdio::Pipe;
  return c;
}

// Takes CRLF and LF endings, keeps empty lines and drops text after the last line break:
// "a\r\n\r\nb" gives "a" and "". The empty lines matter, since an empty argument is printed as
// one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

TEST(WindowsProcessRun, ArgumentsReachTheChildAsTheyWereGiven) {
  // The list mixes blanks, inner quotes, trailing backslashes, an empty string and non-ASCII text,
  // so quoting and the conversion to UTF-16 are both tested by a real child.
  const std::vector<std::string> args = {
      "plain", "with space", "say \"hi\"", "trailing\\", "C:\\Program Files\\x\\", "", "tab\there",
      "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "back\\\\\"slash", "\\\\server\\share"};
  auto command = child();
  command.arg("args");
  for (const auto& a : args) command.arg(a);
  auto out = process::run_command(command, "echo child", 30s);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(lines(*out), args);
}

TEST(WindowsProcessRun, TheChildSeesTheComposedCommandLine) {
  auto command = child();
  command.arg("line").arg("a b").arg("\xE2\x82\xAC").raw_arg("/raw=\"as is\"");
  auto out = process::run_command(command, "echo child", 30s);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(lines(*out).size(), 1u);
  // The child's own view is compared with the helper's text, which ties the quoting tests on that
  // helper to what is really passed.
  EXPECT_EQ(lines(*out)[0], process::windows_command_line(command));
}

TEST(WindowsProcessRun, ExitCodesKeepAllThirtyTwoBits) {
  for (const char* code : {"0", "3", "256", "1603", "0x12345", "0xC0000005"}) {
    auto command = child();
    command.arg("exit").arg(code);
    auto exit = process::run_to_exit(command);
    ASSERT_TRUE(exit) << exit.error();
    // Base 0 lets stoul read both decimal and 0x forms. The cast compares bit patterns, so
    // 0xC0000005 matches whether or not the result type is signed.
    EXPECT_EQ(static_cast<std::uint32_t>(*exit), std::stoul(code, nullptr, 0)) << code;
  }
}

TEST(WindowsProcessRun, EnvironmentBlockAddsReplacesAndRemovesIgnoringCase) {
  // Set in the test process itself, so children inherit both values unless a command changes them.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZL_WIN64_INHERITED", L"parent"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZL_WIN64_GONE", L"parent"));
  struct Case {
    const char* name;
    process::ProcessCommand command;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"inherited", child().arg("env").arg("ZL_WIN64_INHERITED"), "parent"});
  cases.push_back({"added", child().arg("env").arg("ZL_WIN64_ADDED").set_env("ZL_WIN64_ADDED", "\xC3\xBC v"), "\xC3\xBC v"});
  cases.push_back({"replaced in another case",
                   child().arg("env").arg("ZL_WIN64_INHERITED").set_env("zl_win64_inherited", "child"), "child"});
  cases.push_back({"removed in another case", child().arg("env").arg("ZL_WIN64_GONE").remove_env("zl_win64_gone"),
                   "<unset>"});
  for (auto& c : cases) {
    auto out = process::run_command(c.command, "echo child", 30s);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(lines(*out), std::vector<std::string>{c.expected}) << c.name;
  }
  ::SetEnvironmentVariableW(L"ZL_WIN64_INHERITED", nullptr);
  ::SetEnvironmentVariableW(L"ZL_WIN64_GONE", nullptr);
}

TEST(WindowsProcessRun, OnlyTheStandardStreamsAreInherited) {
  // TRUE makes the handle inheritable. Without it the child could never receive the handle, and
  // the test would prove nothing.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE event = ::CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  auto command = child();
  // An inherited handle has the same value in the child, so passing the number is enough for the
  // child to probe it. The event stays open here until the child has finished.
  command.arg("handle").arg(std::to_string(reinterpret_cast<std::uintptr_t>(event)));
  auto out = process::run_command(command, "echo child", 30s);
  ::CloseHandle(event);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(lines(*out), std::vector<std::string>{"closed"});
}

TEST(WindowsProcessRun, AMissingProgramFailsToStart) {
  process::ProcessCommand command(win64_test::program_dir() / "no such program.exe");
  auto exit = process::run_to_exit(command, "nothing");
  ASSERT_FALSE(exit);
  // Only the start of the message is compared, since the reason in brackets is the system's own
  // text and may depend on its language.
  EXPECT_EQ(exit.error().text().rfind("couldn't start nothing (", 0), 0u) << exit.error();
}

TEST(WindowsProcessRun, SystemProgramsComeFromSystemRoot) {
  auto cmd = process::windows_system_program("System32\\cmd.exe");
  ASSERT_TRUE(cmd) << cmd.error();
  EXPECT_TRUE(std::filesystem::exists(*cmd)) << cmd->string();
}

}  // namespace
