#include <windows.h>
#include <shellapi.h>

#include "probe_system.hpp"

// WinSock sockets are kernel handles with no per-process limit a program could lower.
bool lower_open_file_limit(unsigned long) { return false; }

std::filesystem::path path_argument(int index, char**) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::filesystem::path path = wide && index < count ? std::filesystem::path(wide[index]) : std::filesystem::path();
  ::LocalFree(wide);
  return path;
}
