#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <optional>
#include <string>

#include "platform/system.hpp"

namespace tovik_window::platform {
namespace {

// The window procedure SDL gave the window, kept on the window itself.
constexpr wchar_t SDL_PROCEDURE[] = L"tovik_window.sdl_procedure";

std::optional<MONITORINFO> monitor_info(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

// SDL's procedure first, then the maximized bounds: the work area of the window's monitor, in that
// monitor's own coordinates. The system moves that position to whichever monitor the window
// maximizes on, but a size at least the primary monitor's it grows by how much that monitor is
// larger, so a maximized window is placed again in the work area of the monitor its corner lands on.
LRESULT CALLBACK frameless_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto sdl = reinterpret_cast<WNDPROC>(GetPropW(window, SDL_PROCEDURE));
  if (sdl == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  const LRESULT result = CallWindowProcW(sdl, window, message, wparam, lparam);
  if (message == WM_GETMINMAXINFO) {
    if (const auto monitor = monitor_info(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))) {
      auto* bounds = reinterpret_cast<MINMAXINFO*>(lparam);
      const RECT& work = monitor->rcWork;
      bounds->ptMaxPosition = {work.left - monitor->rcMonitor.left, work.top - monitor->rcMonitor.top};
      bounds->ptMaxSize = {work.right - work.left, work.bottom - work.top};
    }
  } else if (message == WM_WINDOWPOSCHANGING) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
    if (IsZoomed(window) && (pos->flags & (SWP_NOSIZE | SWP_NOMOVE)) == 0) {
      if (const auto monitor = monitor_info(MonitorFromPoint({pos->x, pos->y}, MONITOR_DEFAULTTONEAREST))) {
        const RECT& work = monitor->rcWork;
        pos->x = work.left;
        pos->y = work.top;
        pos->cx = work.right - work.left;
        pos->cy = work.bottom - work.top;
      }
    }
  } else if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sdl));
    RemovePropW(window, SDL_PROCEDURE);
  }
  return result;
}

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

// The roaming application-data folder, then the application id, then "data".
std::optional<std::filesystem::path> storage_dir(std::string_view app_id) {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return std::nullopt;
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  std::wstring id = wide(app_id);
  if (id.empty()) return std::nullopt;
  return path / id / L"data";
}

std::optional<Theme> system_theme() {
  DWORD light = 0;
  DWORD size = sizeof light;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return light != 0 ? Theme::Light : Theme::Dark;
}

// The Windows drivers keep their shader caches themselves.
void prepare_graphics_driver() {}

// The Windows heap's decommit thresholds are fields of the program's image, not set at run time.
void keep_frame_memory() {}

void set_application_id(std::string_view app_id) {
  std::wstring id = wide(app_id);
  if (!id.empty()) SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

// A hit-test drag area is the window's caption (HTCAPTION): its double-click maximizes and
// restores the window by itself.
bool system_handles_caption_double_click() { return true; }

// Windows times the caption's double-click itself.
void watch_presses() {}
std::optional<std::chrono::milliseconds> press_time() { return std::nullopt; }
// Windows asks the hit test on every move, not on a press.
bool press_already_released(SDL_Window*) { return false; }

void fit_maximized_to_work_area(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) return;
  HWND hwnd = info.info.win.window;
  const LONG_PTR sdl = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
  if (sdl == 0 || sdl == reinterpret_cast<LONG_PTR>(&frameless_procedure)) return;
  if (!SetPropW(hwnd, SDL_PROCEDURE, reinterpret_cast<HANDLE>(sdl))) return;
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&frameless_procedure));
}

// With SDL's DPI scaling a window opens at the scale of the first display (SDL centres it there):
// its effective DPI over 96.
float opening_scale() {
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0)) return 1;
  return dpi / 96;
}

// The window's own DPI, exact where the ratio of pixels to points is rounded (1401 pixels for
// 1121 points at 125 %), and already the new one when WM_DPICHANGED resizes the window.
std::optional<float> pixels_per_point(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) return std::nullopt;
  const UINT dpi = GetDpiForWindow(info.info.win.window);
  if (dpi == 0) return std::nullopt;
  return float(dpi) / 96;
}

bool text_input_rect_in_pixels() { return true; }

}  // namespace tovik_window::platform
