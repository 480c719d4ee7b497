#pragma once
// Folders and files the system knows about.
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

}  // namespace tovik_update::folders
