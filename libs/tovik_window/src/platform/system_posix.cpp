#include <cstdlib>
#include <string>

#include "platform/system.hpp"

namespace tovik_window::platform {

std::optional<std::filesystem::path> storage_dir(std::string_view app_id) {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::filesystem::path(data) / std::string(app_id);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".local" / "share" / std::string(app_id);
  }
  return std::nullopt;
}

// The Linux desktops publish the setting through their settings portal, which this build does not
// ask; none reported means dark.
std::optional<Theme> system_theme() { return std::nullopt; }

// SDL reads the class of its X11 and Wayland windows from these variables; a value the
// environment already sets wins, and then nothing changes it (setenv without overwrite).
void set_application_id(std::string_view app_id) {
  std::string id(app_id);
  setenv("SDL_VIDEO_X11_WMCLASS", id.c_str(), 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", id.c_str(), 0);
}

// The X11 and Wayland window managers move a window for a hit-test drag and never see its
// second press as a double-click, so the framework tells them apart itself.
bool system_handles_caption_double_click() { return false; }

}  // namespace tovik_window::platform
