// The program inside the flows' Windows Installer packages. Started plainly (as the launcher's
// Open does), it appends its own path to "%TEMP%\zl-launched.txt" and exits 0. Run by its
// package's installer as `--gate FILE`, it holds the installer until FILE exists (at most five
// minutes, then exits 1), so that a test can keep one install in the installer's turn.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--gate") {
    for (int i = 0; i < 3000; ++i) {
      if (::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) return 0;
      ::Sleep(100);
    }
    return 1;
  }
  wchar_t self[MAX_PATH] = {};
  wchar_t temp[MAX_PATH] = {};
  if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 || ::GetTempPathW(MAX_PATH, temp) == 0) return 1;
  const std::wstring marker = std::wstring(temp) + L"zl-launched.txt";
  HANDLE file = ::CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const std::wstring line = std::wstring(self) + L"\n";
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == bytes.size() ? 0 : 1;
}
