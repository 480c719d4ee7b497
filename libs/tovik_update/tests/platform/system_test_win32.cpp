// Files, folders, the account, thread names and version resources on the Windows API.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tovik_update/account.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/paths.hpp"
#include "base/files.hpp"
#include "base/thread.hpp"
#include "tovik_update/version_resource.hpp"
#include "windows_support_win32.hpp"

namespace fs = std::filesystem;
namespace paths = tovik_update::paths;

namespace {

std::string slurp(const fs::path& p) {
  // Binary mode keeps the C runtime from translating line endings, so the comparison is on the
  // bytes in the file.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Opens the file for reading the way another program would.
HANDLE open_reader(const fs::path& p, bool share_delete) {
  // Without FILE_SHARE_DELETE, Windows lets no one delete, rename or replace the file while this
  // handle is open. The caller owns the handle and has to close it.
  return ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | (share_delete ? FILE_SHARE_DELETE : 0), nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts from the beginning of the file whatever the handle's position, and returns at most 4096
// bytes, plenty for the short texts used here.
std::string read_handle(HANDLE h) {
  std::string out(4096, '\0');
  DWORD n = 0;
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  if (!::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr)) return "<unreadable>";
  out.resize(n);
  return out;
}

// Temporary files of the atomic writer left in a folder.
std::size_t temporaries(const fs::path& dir) {
  return static_cast<std::size_t>(std::count_if(fs::directory_iterator(dir), fs::directory_iterator(), [](const auto& e) {
    return e.path().filename().wstring().find(L".tmp-") != std::wstring::npos;
  }));
}

TEST(WindowsWriteAtomic, ReplacesAnExistingFileUnderLongAndNonAsciiNames) {
  win64_test::TempDir dir("zl-atomic");
  // A folder path well past MAX_PATH, and names outside ASCII and outside the ANSI code page.
  fs::path deep = dir.path();
  // Six parts of 50 letters make 300 characters before the temporary folder is even counted,
  // against a MAX_PATH of 260. None of these folders exists yet, so the write has to create them.
  for (int i = 0; i < 6; ++i) deep /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
  for (const fs::path& target : {dir / L"caf\u00e9 \u65e5\u672c \U0001F600.json", deep / L"\u0436.txt"}) {
    // The first write creates the file and only the second one replaces it, so both are needed to
    // cover the two paths.
    ASSERT_TRUE(base::files::write_atomic(target, "first")) << target.string();
    auto second = base::files::write_atomic(target, "second, longer");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(slurp(target), "second, longer");
    EXPECT_EQ(temporaries(target.parent_path()), 0u);
  }
}

// The reader holds the file for longer than the write waits for it (retry_while_busy, 6.3 s).
TEST(WindowsWriteAtomic, AReaderNotSharingDeleteFailsTheWriteAndLeavesTheTargetWhole) {
  win64_test::TempDir dir("zl-atomic");
  const fs::path target = dir / "settings.json";
  ASSERT_TRUE(base::files::write_atomic(target, "old content"));
  HANDLE reader = open_reader(target, false);  // as std::ifstream opens it
  // The reader must really hold the file before the write starts, or the write would succeed and
  // prove nothing.
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto written = base::files::write_atomic(target, "new content");
  // Read through the handle that is still open, to show that the failed write neither truncated
  // nor changed the file beneath the reader.
  EXPECT_EQ(read_handle(reader), "old content");
  ::CloseHandle(reader);
  EXPECT_FALSE(written);
  EXPECT_EQ(slurp(target), "old content");
  // The new content had to go somewhere before the replacement failed; that temporary file must be
  // gone as well.
  EXPECT_EQ(temporaries(dir.path()), 0u);
}

TEST(WindowsFolders, KnownFolderAndProgramFile) {
  auto known = tovik_update::folders::known_local_app_data();
  ASSERT_TRUE(known);
  EXPECT_TRUE(known->is_absolute());
  EXPECT_TRUE(fs::is_directory(*known)) << known->string();
  wchar_t env[MAX_PATH * 2];
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", env, MAX_PATH * 2);
  ASSERT_GT(n, 0u);
  // On success n excludes the final NUL, so it is the length of the text. equivalent() compares
  // the folders themselves, so a different spelling of the same path still passes.
  EXPECT_TRUE(fs::equivalent(*known, fs::path(std::wstring(env, n))));
  EXPECT_EQ(tovik_update::folders::local_app_data(), known);

  auto exe = tovik_update::folders::current_exe();
  ASSERT_TRUE(exe);
  // The name of the test program is fixed here, so renaming the build target breaks this check.
  EXPECT_EQ(exe->filename(), fs::path("tovik_update_tests.exe"));
  EXPECT_TRUE(fs::exists(*exe));
}

TEST(WindowsAccount, TheTokenUserSidHasTheSddlForm) {
  auto sid = tovik_update::account::current_user_sid();
  ASSERT_TRUE(sid) << sid.error();
  // Wine's one user is S-1-5-21-0-0-0-1000; a Windows account has random domain parts.
  EXPECT_TRUE(std::regex_match(*sid, std::regex("S-1-5-21(-[0-9]+){4}"))) << *sid;
}

TEST(WindowsThread, TheNameIsTheThreadDescription) {
  // Older SDK headers lack it, as in the member.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so a system without the function gives null and fails the check below
  // instead of keeping the program from starting.
  auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  ASSERT_NE(get_description, nullptr);
  std::wstring seen;
  // The name is read inside the new thread, so it must be set before the body runs. The main
  // thread looks at seen only after join, so the two never touch it at once.
  std::thread t = base::thread::start("zl w\xC3\xB6rker", [&] {
    // The system allocates this text, and the reader has to free it with LocalFree.
    PWSTR text = nullptr;
    if (SUCCEEDED(get_description(::GetCurrentThread(), &text)) && text != nullptr) {
      seen = text;
      ::LocalFree(text);
    }
  });
  t.join();
  EXPECT_EQ(seen, L"zl w\u00f6rker");
}

// The product version as the system's own version API reads it.
std::optional<std::string> api_product_version(const fs::path& file) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
  struct Pair {
    WORD language, codepage;
  };
  // VerQueryValueW returns pointers into block and copies nothing, so block must outlive both
  // pairs and value.
  Pair* pairs = nullptr;
  UINT len = 0;
  // len counts bytes here, so a table too short for one whole pair is treated as having no
  // version.
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs), &len) ||
      len < sizeof(Pair)) {
    return std::nullopt;
  }
  wchar_t query[64];
  // The strings are filed under language and code page as eight hex digits. Language 0x0409 with
  // code page 0x04B0 gives \StringFileInfo\040904b0\ProductVersion. Only the first pair is tried.
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", pairs[0].language, pairs[0].codepage);
  wchar_t* value = nullptr;
  if (!::VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &len) || len == 0) return std::nullopt;
  std::wstring w(value);
  return std::string(w.begin(), w.end());  // versions are ASCII
}

TEST(WindowsVersionResource, WineDllsReadAsTheVersionApiReadsThem) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  // Files that are missing or carry no version string are skipped, so the comparisons are counted.
  // Without the final check for at least two, the test could pass having compared nothing.
  int compared = 0;
  for (const wchar_t* name : {L"kernel32.dll", L"msi.dll", L"user32.dll", L"notepad.exe"}) {
    const fs::path file = fs::path(system) / name;
    if (!fs::exists(file)) continue;
    tovik_update::version_resource::FileSource source(file);
    // A file that exists must open, even if it later proves to have no version to compare.
    ASSERT_TRUE(source.ok()) << file.string();
    auto expected = api_product_version(file);
    if (!expected) continue;  // Wine's programs carry no string table
    EXPECT_EQ(tovik_update::version_resource::product_version(source), expected) << file.string();
    ++compared;
  }
  EXPECT_GE(compared, 2);
}

}  // namespace
