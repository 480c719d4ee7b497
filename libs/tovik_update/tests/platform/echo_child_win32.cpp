// A child for the Windows process suites: reports how it was started on standard output, in UTF-8.
//   echo_child line            its command line as GetCommandLineW gives it
//   echo_child args ...        each argument as the C runtime split it, one a line
//   echo_child exit N          exits with the 32-bit code N (decimal or 0x hex)
//   echo_child env NAME        the variable's value, or "<unset>"
//   echo_child handle H        "open" or "closed": whether the handle value H is valid here
//   echo_child record FILE ... each further argument, one a line, into FILE (written whole, then
//                              renamed into place: a reader never sees half of it); for starts
//                              that have no standard output to read, such as a link handler's
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(std::strlen(out.c_str()));
  return out;
}

void put(const wchar_t* text) {
  const std::string out = utf8(text);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
}

int record(const std::wstring& file, int count, wchar_t** args) {
  const std::wstring part = file + L".part";
  FILE* out = ::_wfopen(part.c_str(), L"wb");
  if (out == nullptr) return 3;
  for (int i = 0; i < count; ++i) {
    const std::string line = utf8(args[i]);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  }
  if (std::fclose(out) != 0) return 3;
  return ::MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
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
  } else if (what == L"record" && argc >= 3) {
    return record(argv[2], argc - 3, argv + 3);
  } else {
    return 2;
  }
  return 0;
}
