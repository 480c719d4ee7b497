#pragma once
// Helpers of the Windows suites (run on Windows or Wine).
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <testsupport/temp_dir.hpp>

namespace win64_test {

inline std::wstring wide(std::string_view utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Whether this runs on Wine (ntdll exports wine_get_version there and nowhere else).
inline bool on_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The folder of the running test program (the build folder, where echo_child.exe is).
inline std::filesystem::path program_dir() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

// A fresh folder under the temporary folder (testsupport's), removed at the end with whatever
// lies below it past MAX_PATH.
class TempDir {
 public:
  explicit TempDir(std::string_view tag) : path_(testsupport::unique_dir(tag)) {}
  ~TempDir() { clear(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  // The extended-length form, so that paths past MAX_PATH inside are removed too.
  void clear() const {
    std::error_code ec;
    std::filesystem::remove_all(L"\\\\?\\" + path_.wstring(), ec);
  }
  std::filesystem::path path_;
};

}  // namespace win64_test
