#include <windows.h>

#include <string>

#include "base/thread.hpp"

namespace base::thread {

void set_current_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on, and older SDK headers lack it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  int wide_len = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (wide_len <= 0) return;
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), wide_len);
  (void)set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace base::thread
