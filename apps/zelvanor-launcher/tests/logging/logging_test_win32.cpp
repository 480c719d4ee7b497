// The log file on Windows: its folder under the user's local application data, a file created
// only when its name is free, readable by others while the program writes it, and rotated by a
// later start while an earlier run still holds it open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logging/logging.hpp"
#include "testsupport/temp_dir.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "tovik_update/win32.hpp"  // after the project's headers: it brings <windows.h>

#include <shlobj.h>

namespace zelvanor_launcher::logging {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

fs::path known_local_app_data() {
  PWSTR path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) return {};
  fs::path out(path);
  ::CoTaskMemFree(path);
  return out;
}

// Another program reading the log as it grows (an editor, a support tool).
std::string read_shared(const fs::path& file) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<not readable: " + tovik_update::win32::error_text(::GetLastError()) + ">";
  std::string out(4096, '\0');
  DWORD n = 0;
  const BOOL read = ::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
  ::CloseHandle(h);
  out.resize(read ? n : 0);
  return out;
}

TEST(WindowsLogFolder, IsUnderTheKnownLocalApplicationData) {
  // The test programs run from the build folder, which has no "portable.txt".
  ASSERT_FALSE(zelvanor_launcher_native::paths::portable_root());
  const fs::path local = known_local_app_data();
  ASSERT_FALSE(local.empty());
  auto paths = zelvanor_launcher_native::paths::Paths::locate();
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->logs(), local / "Zelvanor Launcher" / "logs");
}

TEST(WindowsLogFile, CreatedOnlyWhenTheNameIsFree) {
  TempDir dir;
  const fs::path file = dir / "zelvanor-launcher.log";
  testsupport::write_file(file, "another run's\n");
  auto taken = system::create_new_file(file);
  ASSERT_FALSE(taken);
  EXPECT_FALSE(taken.error().text().empty());
  EXPECT_EQ(testsupport::read_file(file), "another run's\n");

  fs::remove(file);
  auto created = system::create_new_file(file);
  ASSERT_TRUE(created) << created.error();
  const system::Output::Written w = (*created)->write("one line\n");
  EXPECT_EQ(w.outcome, system::Output::Outcome::Written);
  EXPECT_EQ(w.bytes, 9u);
  // Others read it while it is open for writing.
  EXPECT_EQ(read_shared(file), "one line\n");
}

TEST(WindowsLogFile, LaterStartsRotateTheFilesEarlierRunsHoldOpen) {
  TempDir dir;
  const fs::path logs = dir / "logs";
  // Three starts, each sink (and its open file) kept as a program that is still running keeps it.
  std::shared_ptr<Sink> runs[3];
  for (int i = 0; i < 3; ++i) {
    runs[i] = std::make_shared<Sink>();
    auto opened = Logs(runs[i]).open_file(logs);
    ASSERT_TRUE(opened) << "run " << i + 1 << ": " << opened.error();
    EXPECT_EQ(*opened, fs::absolute(logs / "zelvanor-launcher.log"));
    runs[i]->take("run " + std::to_string(i + 1) + "\n");
  }
  EXPECT_EQ(read_shared(logs / "zelvanor-launcher.log"), "run 3\n");
  EXPECT_EQ(read_shared(logs / "zelvanor-launcher.1.log"), "run 2\n");
  EXPECT_EQ(read_shared(logs / "zelvanor-launcher.2.log"), "run 1\n");
  // The first run goes on writing into its file under the name it has now.
  runs[0]->take("still run 1\n");
  EXPECT_EQ(read_shared(logs / "zelvanor-launcher.2.log"), "run 1\nstill run 1\n");
}

TEST(WindowsLogFile, BacktraceGivesAnAddressAFrame) {
  const std::optional<std::string> trace = system::capture_backtrace();
  ASSERT_TRUE(trace);
  // One frame a line, each an address: this test, GoogleTest's callers and the program's start.
  std::vector<std::string> lines{""};
  for (char c : *trace) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  EXPECT_GE(lines.size(), 3u) << *trace;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.size() > 2 && line.starts_with("  ") &&
                line.find_first_not_of("0123456789abcdefABCDEFx", 2) == std::string::npos)
        << line;
  }
}

}  // namespace
}  // namespace zelvanor_launcher::logging
