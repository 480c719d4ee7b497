#pragma once
// The log target of the program's own sources (the shell, its entry and its desktop services);
// the logging and tray modules and the settings file log under targets of their own.
#include <string_view>

namespace zelvanor_launcher {

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher";

}  // namespace zelvanor_launcher
