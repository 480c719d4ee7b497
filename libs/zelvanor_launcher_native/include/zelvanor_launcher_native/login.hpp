#pragma once
// The start-at-login item: the launcher starts by itself at logon with only its tray icon.
// Windows keeps it as a value under the per-user Run key; the Linux desktop as an XDG autostart
// entry. Both forms are built everywhere; `is_enabled` and `set_enabled` use the system's own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "tovik_update/registry.hpp"

namespace zelvanor_launcher_native::login {

using base::Result;
using base::Status;

inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view RUN_VALUE = "Zelvanor Launcher";
// Task Manager's Startup tab and Settings' Startup apps turn a Run item off without removing it:
// they keep a binary record of the item's name here.
inline constexpr std::string_view APPROVED_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

bool is_enabled();
Status set_enabled(bool on);

// The program started at logon: $APPIMAGE when set, else the running program file;
// "couldn't find this program ({})" when neither is known.
Result<std::filesystem::path> program_path();

// Windows form: "\"{program}\" --hidden". Nothing for a path that can't stand between double
// quotes on a command line (a double quote or a control character in it).
std::optional<std::string> run_value(std::string_view program);
// Whether the StartupApproved record turns the item off: a binary value whose first byte is odd
// (3 off; 2 and 6 on). Any other value leaves the Run value in charge.
bool approval_turns_off(const tovik_update::registry::Value& record);
// The record Task Manager writes for an item turned on.
tovik_update::registry::Value approval_on();
// The Run-key item, read and written through the registry: on when the Run value is there and
// no StartupApproved record turns it off. Turning it on here also turns on a record that was off
// (the person's latest choice wins); turning it off removes the Run value only.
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
