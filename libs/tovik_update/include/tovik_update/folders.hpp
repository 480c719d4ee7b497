#pragma once
// Folders and files the system knows about (folders_posix.cpp, folders_win32.cpp).
#include <filesystem>
#include <optional>

namespace tovik_update::folders {

// The system's per-user local application data folder (FOLDERID_LocalAppData on Windows;
// $XDG_DATA_HOME when absolute, else $HOME/.local/share with an absolute $HOME, on Linux).
// Returned as the system gives it.
std::optional<std::filesystem::path> known_local_app_data();

// The per-user local application data folder: the known folder when it is absolute, else
// $LOCALAPPDATA when absolute, else nothing.
std::optional<std::filesystem::path> local_app_data();

// The running program file as the system reports it (not canonicalised).
std::optional<std::filesystem::path> current_exe();

// The account's home folder from the system's user records (the password database on POSIX,
// FOLDERID_Profile on Windows), ignoring the environment; nothing when it has none.
std::optional<std::filesystem::path> account_home();

// The XDG configuration folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config with an absolute
// $HOME (the Linux desktop's forms use it: the autostart entry, the registry stand-in).
std::optional<std::filesystem::path> xdg_config_home();

// The variable's value when it is set, not empty and an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name);

}  // namespace tovik_update::folders
