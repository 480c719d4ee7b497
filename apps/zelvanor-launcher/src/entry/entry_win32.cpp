#include <windows.h>
#include <shellapi.h>

#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/thread.hpp"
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

// How long the system's end waits for the shell once it has been asked: the few seconds Windows
// grants before it ends the process, or offers to, itself.
constexpr DWORD END_GRACE_MS = 4000;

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
      ::Sleep(END_GRACE_MS);
      return TRUE;
    default:
      return FALSE;
  }
}

constexpr const wchar_t* SESSION_WINDOW_CLASS = L"ZelvanorLauncherSession";

// A program with windows hears of a log-off, restart or update reboot only as WM_QUERYENDSESSION
// and WM_ENDSESSION to its top-level windows (the console events above never come). The answer
// to the first is yes; the second, when the session does end, asks the shell to end as the
// console's events do. The process may be ended as soon as WM_ENDSESSION returns, so this
// window's own thread holds it back while the main thread quits: saves the settings and the
// window's store, pauses downloads and gives the workers their time.
LRESULT CALLBACK session_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) {
        (*end_callback)();
        ::Sleep(END_GRACE_MS);
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// The hidden top-level window (a message-only one gets no broadcast) on a thread of its own;
// whether it was made.
bool watch_session_end() {
  auto made = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = made->get_future();
  base::thread::start_detached(
      "session-end",
      [made] {
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = session_procedure;
        wc.hInstance = instance;
        wc.lpszClassName = SESSION_WINDOW_CLASS;
        HWND window = nullptr;
        if (::RegisterClassExW(&wc) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
          window = ::CreateWindowExW(0, SESSION_WINDOW_CLASS, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        }
        made->set_value(window != nullptr);
        if (window == nullptr) return;
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
          ::TranslateMessage(&msg);
          ::DispatchMessageW(&msg);
        }
      },
      {}, base::thread::AtExit::Leave);
  return answer.get();
}
}  // namespace

// The system calls the handlers on threads of their own.
bool watch_end_requests(std::function<void()> on_end) {
  if (end_callback != nullptr) return false;
  end_callback = new std::function<void()>(std::move(on_end));
  const bool console = ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  const bool session = watch_session_end();
  return console && session;
}

namespace {
std::wstring wide(std::string_view text) {
  const std::u16string units = base::utf8::to_utf16(text);
  return std::wstring(units.begin(), units.end());
}
}  // namespace

void show_failure(std::string_view title, std::string_view text) {
  ::MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace zelvanor_launcher::entry::system
