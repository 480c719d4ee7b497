#pragma once
// The process's limit of open files (open_files_posix.cpp, open_files_win32.cpp).

// Lowers the limit to `count`; false when it can't be lowered.
bool lower_open_file_limit(unsigned long count);
