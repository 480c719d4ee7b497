#include <windows.h>
#include <shellapi.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "entry/entry_system.hpp"

namespace zelvanor_launcher::entry::system {

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view arg(wide[i]);
    out.push_back(base::utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
  }
  ::LocalFree(wide);
  return out;
}

// The user's own temporary folder (under the profile), so the name is this user's already.
base::Result<std::filesystem::path> temporary_root() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return base::fail(fmt::format("no temporary folder ({})", ec.message()));
  return base / "zelvanor-launcher";
}

namespace {
std::function<void()>* end_callback = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      (*end_callback)();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as the handler returns: give the shell the few
      // seconds it grants to quit on its own.
      (*end_callback)();
      ::Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

// The system calls the handler on a thread of its own.
bool watch_end_requests(std::function<void()> on_end) {
  if (end_callback != nullptr) return false;
  end_callback = new std::function<void()>(std::move(on_end));
  return ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

}  // namespace zelvanor_launcher::entry::system
