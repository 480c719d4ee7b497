#pragma once
// The framework's system calls: where the per-user store lives, and the system's light or dark
// setting.
#include <filesystem>
#include <optional>
#include <string_view>

#include "tovik_window/style.hpp"

namespace tovik_window::platform {

std::optional<std::filesystem::path> storage_dir(std::string_view app_id);
std::optional<Theme> system_theme();
// Names the program's windows for the desktop (the X11 class and Wayland app id; the taskbar
// grouping id on Windows). Called before the window system starts.
void set_application_id(std::string_view app_id);
// The system answers a double-click on a window's drag area itself (the program does not).
bool system_handles_caption_double_click();

}  // namespace tovik_window::platform
