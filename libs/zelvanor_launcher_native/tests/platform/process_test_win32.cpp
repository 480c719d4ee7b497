// Opening links and revealing files on the Windows API: the Windows folder's explorer.exe takes
// the command and the desktop does the rest (a link reaches its scheme's handler, a file's folder
// opens in a window). Needs a desktop: the Windows stage runs the suites on a display of its own.
#include "zelvanor_launcher_native/process.hpp"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "windows_support_win32.hpp"

namespace fs = std::filesystem;
namespace process = zelvanor_launcher_native::process;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 90s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A URL scheme of this run's own whose handler (echo_child) records the link it was given.
// Windows reads a user's handler from the user's classes; Wine's classes root is the machine's
// classes alone (a handler only in the user's is never found), so there it goes into both.
class RecordingScheme {
 public:
  explicit RecordingScheme(const fs::path& record)
      : name_(L"zl-open-test-" + std::to_wstring(::GetCurrentProcessId())) {
    const std::wstring command = L"\"" + (win64_test::program_dir() / "echo_child.exe").wstring() +
                                 L"\" record \"" + record.wstring() + L"\" \"%1\"";
    roots_.push_back(HKEY_CURRENT_USER);
    if (win64_test::on_wine()) roots_.push_back(HKEY_LOCAL_MACHINE);
    for (HKEY root : roots_) {
      const std::wstring key = L"Software\\Classes\\" + name_;
      set(root, key, nullptr, L"URL:Zelvanor test link");
      set(root, key, L"URL Protocol", L"");
      set(root, key + L"\\shell\\open\\command", nullptr, command);
    }
  }
  ~RecordingScheme() {
    for (HKEY root : roots_) ::RegDeleteTreeW(root, (L"Software\\Classes\\" + name_).c_str());
  }
  RecordingScheme(const RecordingScheme&) = delete;
  RecordingScheme& operator=(const RecordingScheme&) = delete;
  std::string name() const { return std::string(name_.begin(), name_.end()); }

 private:
  static void set(HKEY root, const std::wstring& key, const wchar_t* value, const std::wstring& data) {
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(::RegSetKeyValueW(root, key.c_str(), value, REG_SZ, data.c_str(), bytes), ERROR_SUCCESS);
  }
  std::wstring name_;
  std::vector<HKEY> roots_;
};

TEST(WindowsProcessOpen, TheLinkReachesItsHandlerWhole) {
  win64_test::TempDir dir("zl-open");
  const fs::path record = dir / "opened.txt";
  RecordingScheme scheme(record);
  // What links carry that a command line could split or a shell could read: query separators,
  // escapes, a fragment, commas and semicolons.
  for (const std::string rest : {"//example.test/plain", "//example.test/a?b=1&c=2", "//example.test/%20x%22y#part",
                                 "//example.test/p,q;r=s~t+u", "//example.test/a?x=%26&y=%25"}) {
    const std::string url = scheme.name() + ":" + rest;
    fs::remove(record);
    auto opened = process::open(url);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << "the handler got nothing for " << url;
    EXPECT_EQ(read_text(record), url + "\n");
  }
}

// The visible top-level windows titled `title`.
std::vector<HWND> windows_titled(const std::wstring& title) {
  struct Search {
    const std::wstring* title;
    std::vector<HWND> found;
  } search{&title, {}};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t text[512];
        const int n = ::GetWindowTextW(window, text, 512);
        if (::IsWindowVisible(window) && n > 0 && std::wstring(text, static_cast<std::size_t>(n)) == *s->title) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(WindowsProcessReveal, TheFilesFolderOpensInAWindow) {
  win64_test::TempDir dir("zl-reveal");
  const std::string run = std::to_string(::GetCurrentProcessId());
  // The folder's name is the window's title. A space, a comma (explorer's own argument takes the
  // path after "/select,") and letters outside ASCII.
  for (const std::string& name : {"reveal " + run, "reveal a,b " + run, "reveal \xC3\xA9t\xC3\xA9 \xE6\x97\xA5 " + run}) {
    const fs::path folder = dir / fs::path(std::u8string(name.begin(), name.end()));
    fs::create_directories(folder);
    const fs::path file = folder / "the file.txt";
    std::ofstream(file) << "x";
    const std::wstring title = folder.filename().wstring();
    ASSERT_TRUE(windows_titled(title).empty());

    auto shown = process::reveal(file);
    ASSERT_TRUE(shown) << shown.error();
    std::vector<HWND> windows;
    ASSERT_TRUE(eventually([&] { return !(windows = windows_titled(title)).empty(); }))
        << "no window of the folder " << name;
    EXPECT_EQ(windows.size(), 1u) << name;
    for (HWND window : windows) ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return windows_titled(title).empty(); }, 30s)) << "the window of " << name << " stayed";
  }
}

}  // namespace
