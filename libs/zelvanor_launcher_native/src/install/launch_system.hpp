#pragma once
// What finding a program on PATH needs of the system (launch_posix.cpp, launch_win32.cpp).

namespace zelvanor_launcher_native::install::system {

// Between the folders of PATH: ';' on Windows, ':' on Linux.
extern const char PATH_LIST_SEPARATOR;

}  // namespace zelvanor_launcher_native::install::system
