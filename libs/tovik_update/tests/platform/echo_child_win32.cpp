// A child for the Windows process suites: reports how it was started on standard output, in UTF-8.
//   echo_child line            its command line as GetCommandLineW gives it
//   echo_child args ...        each argument as the C runtime split it, one a line
//   echo_child exit N          exits with the 32-bit code N (decimal or 0x hex)
//   echo_child env NAME        the variable's value, or "<unset>"
//   echo_child handle H        "open" or "closed": whether the handle value H is valid here
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

void put(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, std::strlen(out.c_str()), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring what = argv[1];
  if (what == L"line") {
    put(::GetCommandLineW());
  } else if (what == L"args") {
    for (int i = 2; i < argc; ++i) put(argv[i]);
  } else if (what == L"exit" && argc == 3) {
    std::fflush(stdout);
    ::ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)));
  } else if (what == L"env" && argc == 3) {
    wchar_t value[4096];
    const DWORD n = ::GetEnvironmentVariableW(argv[2], value, 4096);
    put(n == 0 || n >= 4096 ? L"<unset>" : value);
  } else if (what == L"handle" && argc == 3) {
    const auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 0)));
    DWORD flags = 0;
    put(::GetHandleInformation(h, &flags) ? L"open" : L"closed");
  } else {
    return 2;
  }
  return 0;
}
