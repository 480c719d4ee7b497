/*
 * Looks up an environment variable through the wide-character API, converting its name from UTF-8
 * and its value back.
 */
#include <windows.h>

#include <string>

#include "base/environment.hpp"
#include "base/utf8.hpp"

namespace base {

std::optional<std::string> env(const char* name) {
  const std::u16string units = utf8::to_utf16(name);
  const std::wstring wide(units.begin(), units.end());
  std::wstring value(64, L'\0');
  // Loops because the value may grow between two calls.
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero also stands for an empty value; the last error, cleared before the call, tells the two
    // apart.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size asked for, with its terminating zero
  }
  return utf8::from_utf16(std::u16string(value.begin(), value.end()));
}

}  // namespace base
