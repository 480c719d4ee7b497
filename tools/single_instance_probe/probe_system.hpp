#pragma once
// What the probe asks of the system (probe_system_posix.cpp, probe_system_win32.cpp).
#include <filesystem>

// Lowers the process's limit of open files to `count`; false when it can't be lowered.
bool lower_open_file_limit(unsigned long count);

// The path given as argument `index`: the narrow argv on Windows is in the ANSI code page, which
// loses a folder under a profile such as "C:\users\Zoë 张伟", so it is read from the wide command
// line there.
std::filesystem::path path_argument(int index, char** argv);
