// The program's arguments on Windows: the wide command line, so that a path outside the ANSI code
// page (the update helper's, under a profile folder with accented letters) arrives whole.
#include "entry/entry_system.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <testsupport/temp_dir.hpp>

namespace fs = std::filesystem;
namespace entry_system = zelvanor_launcher::entry::system;

namespace {

// Set in the child: the file it writes its arguments into, one a line.
constexpr wchar_t ECHO_FILE[] = L"ZL_TEST_ARGUMENTS_FILE";

// A user "Zoë Ωμέγα": the Greek letters are in no Western ANSI code page.
const std::string PATH = "C:\\Users\\Zo\xc3\xab \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1\\AppData\\Local\\Temp\\"
                         "zelvanor-launcher-update\\\xd0\xbd\xd0\xbe\xd0\xb2\xd1\x8b\xd0\xb9.exe";

std::wstring wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Runs only as the child of the test below: writes what `arguments` gives.
TEST(WindowsArgumentsChild, Echo) {
  wchar_t file[MAX_PATH * 4];
  if (::GetEnvironmentVariableW(ECHO_FILE, file, MAX_PATH * 4) == 0) GTEST_SKIP() << "only as the child of a test";
  std::string text;
  for (const std::string& arg : entry_system::arguments(__argc, __argv)) text += arg + "\n";
  testsupport::write_file(fs::path(file), text);
}

TEST(WindowsArguments, ReachTheProgramWholeOutsideTheAnsiCodePage) {
  // The premise: the ANSI form of the path loses letters (not so under a UTF-8 code page).
  const std::wstring path = wide(PATH);
  BOOL lost = FALSE;
  ::WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, &lost);
  if (!lost) GTEST_SKIP() << "the ANSI code page holds every letter of the path";

  const fs::path dir = testsupport::unique_dir("zl-args");
  const fs::path out = dir / "arguments.txt";
  wchar_t self[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  ASSERT_GT(n, 0u);
  std::wstring command = L"\"" + std::wstring(self, n) + L"\" --gtest_filter=WindowsArgumentsChild.Echo "
                         L"--finish-update \"" + path + L"\" \"two words\"";
  ASSERT_TRUE(::SetEnvironmentVariableW(ECHO_FILE, out.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &child);
  ::SetEnvironmentVariableW(ECHO_FILE, nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  ::WaitForSingleObject(child.hProcess, 60000);
  DWORD code = 1;
  ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(code, 0u);

  EXPECT_EQ(testsupport::read_file(out),
            "--gtest_filter=WindowsArgumentsChild.Echo\n--finish-update\n" + PATH + "\ntwo words\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
