#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "platform/system.hpp"

namespace tovik_window::platform {
namespace {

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

}  // namespace tovik_window::platform
