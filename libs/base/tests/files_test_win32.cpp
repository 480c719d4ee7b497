// Atomic writes onto a file that a second process holds open, as a virus scanner holds a file it
// reads or another program its settings. The holder is this suite run once more, on its disabled
// test alone, told by the environment which file to hold, how to share it, and where to say it
// holds it and to look for the word to let go.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

#include "base/files.hpp"

namespace fs = std::filesystem;
namespace files = base::files;
using namespace std::chrono_literals;

namespace {

std::wstring env(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  return value == nullptr ? std::wstring() : std::wstring(value);
}

// Waits for a file to appear, a minute at most.
bool appears(const fs::path& path) {
  for (int i = 0; i < 3000; ++i) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(HeldTarget, DISABLED_Holder) {
  const std::wstring file = env(L"ZL_HOLD_FILE");
  if (file.empty()) GTEST_SKIP() << "only as another process's holder";
  const DWORD share = env(L"ZL_HOLD_SHARE") == L"all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                                      : FILE_SHARE_READ;
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  testsupport::write_file(fs::path(env(L"ZL_HOLD_READY")), "held");
  EXPECT_TRUE(appears(fs::path(env(L"ZL_HOLD_RELEASE"))));
  ::CloseHandle(h);
}

// A second process holding `target` open with `share` ("all" or "read") until `release` appears.
class Holder {
 public:
  Holder(const fs::path& target, const wchar_t* share, const fs::path& dir)
      : ready_(dir / "ready"), release_(dir / "release") {
    ::SetEnvironmentVariableW(L"ZL_HOLD_FILE", target.c_str());
    ::SetEnvironmentVariableW(L"ZL_HOLD_SHARE", share);
    ::SetEnvironmentVariableW(L"ZL_HOLD_READY", ready_.c_str());
    ::SetEnvironmentVariableW(L"ZL_HOLD_RELEASE", release_.c_str());
    wchar_t self[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring line = L"\"" + std::wstring(self, n) +
                        L"\" --gtest_also_run_disabled_tests --gtest_filter=HeldTarget.DISABLED_Holder";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &start, &process_) != 0;
    for (const wchar_t* name : {L"ZL_HOLD_FILE", L"ZL_HOLD_SHARE", L"ZL_HOLD_READY", L"ZL_HOLD_RELEASE"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  }
  ~Holder() {
    release();
    if (started_) {
      ::WaitForSingleObject(process_.hProcess, 60000);
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool holds() const { return started_ && appears(ready_); }
  void release() const {
    if (!fs::exists(release_)) testsupport::write_file(release_, "go");
  }

 private:
  fs::path ready_, release_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// Whether this runs on Wine (ntdll exports wine_get_version there and nowhere else).
bool on_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Writes "new" over a "versions.json" that another process holds with `share`; with `let_go`
// the holder lets go once the write is under way (its temporary file is there) and has met it.
base::Status write_while_held(const wchar_t* share, bool let_go) {
  testsupport::TempDir t;
  const fs::path target = t.write("versions.json", "old");
  Holder holder(target, share, t.path());
  if (!holder.holds()) return base::fail("the holder didn't hold the file");
  std::thread letting_go([&] {
    for (int i = 0; let_go && i < 3000; ++i) {
      std::error_code ec;
      for (fs::directory_iterator it(t.path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().wstring().starts_with(L".versions.json.tmp-")) {
          std::this_thread::sleep_for(300ms);
          holder.release();
          return;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  auto written = files::write_atomic(target, "new");
  letting_go.join();
  ZL_CHECK(written);
  if (testsupport::read_file(target) != "new") return base::fail("the target wasn't replaced");
  return {};
}

// A holder that shares deletion (virus scanners do) doesn't stop the write at all: the rename has
// POSIX semantics ("FILE_RENAME_FLAG_POSIX_SEMANTICS: ... the file is renamed even if handles to
// the target are open", SetFileInformationByHandle with FileRenameInfoEx, Windows 10 1607 and
// later), where a plain MoveFileExW fails with ERROR_ACCESS_DENIED at once. Wine 8 has no
// FileRenameInfoEx (ERROR_INVALID_PARAMETER) and refuses the plain rename as Windows does, as an
// older Windows would: there the write waits, and goes through once the holder lets go.
TEST(WriteAtomic, ReplacesATargetHeldWithDeleteSharing) {
  auto written = write_while_held(L"all", on_wine());
  EXPECT_TRUE(written) << written.error();
}

// A holder that shares reading only (the C runtime's fopen does so) stops every rename while it
// holds the file: the write waits for it, as downloads do, and goes through once it lets go.
TEST(WriteAtomic, WaitsForAHolderThatSharesReadingOnly) {
  auto written = write_while_held(L"read", true);
  EXPECT_TRUE(written) << written.error();
}

}  // namespace
