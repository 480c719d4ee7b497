#pragma once
// The start-at-login item: the launcher starts by itself at logon with only its tray icon.
// Windows keeps it as a value under the per-user Run key; the Linux desktop as an XDG autostart
// entry. Both forms are built everywhere; `is_enabled` and `set_enabled` use the system's own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvanor_launcher_native::login {

using base::Result;
using base::Status;

inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view RUN_VALUE = "Zelvanor Launcher";

bool is_enabled();
Status set_enabled(bool on);

// The program started at logon: $APPIMAGE when set, else the running program file;
// "couldn't find this program ({})" when neither is known.
Result<std::filesystem::path> program_path();

// Windows form: "\"{program}\" --hidden". Nothing for a path that can't stand between double
// quotes on a command line (a double quote or a control character in it).
std::optional<std::string> run_value(std::string_view program);
// The Run-key item, read and written through the registry.
bool run_key_enabled();
Status set_run_key(bool on);

// Linux form: $XDG_CONFIG_HOME/autostart/zelvanor-launcher.desktop (XDG_CONFIG_HOME defaulting
// to ~/.config); nothing when no configuration folder is known.
std::optional<std::filesystem::path> autostart_file();
// The desktop entry starting the program with --hidden; nothing for a path with control
// characters, which would break the entry.
std::optional<std::string> desktop_entry(std::string_view program);
bool autostart_enabled();
Status set_autostart(bool on);

}  // namespace zelvanor_launcher_native::login
