#pragma once
// The entry's system calls (entry_posix.cpp, entry_win32.cpp).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvanor_launcher::entry {

inline constexpr std::string_view BACKEND_TARGET = "zelvanor_launcher_native::backend";

namespace system {

// The program's arguments after its own name, as UTF-8. Linux: `argv` as it came. Windows: the
// process's wide command line (GetCommandLineW, split by CommandLineToArgvW), never the ANSI
// `argv`, which loses every character outside the code page; an unpaired surrogate becomes U+FFFD.
std::vector<std::string> arguments(int argc, char** argv);

// The folder the backend keeps its files in when the account has no data folder: on Linux a
// folder of this user only under the system's temporary folder ("zelvanor-launcher-{uid}",
// mode 0700, checked before use, else a new unique one), on Windows "zelvanor-launcher" in the
// user's own temporary folder.
base::Result<std::filesystem::path> temporary_root();
// Linux: `folder` made with mode 0700 when missing; used only when it is a real folder (not a
// link) owned by this user that no one else may enter.
base::Result<std::filesystem::path> private_folder(const std::filesystem::path& folder);

// From now on the system's requests to end (Linux: SIGTERM, SIGINT, SIGHUP, as a desktop sends
// at logout; Windows: a log-off, restart or shut-down (WM_ENDSESSION to a hidden window of a
// thread of its own) and the console's events) call `on_end` on a thread of their own instead of
// ending the process; `on_end` must be callable from any thread.
// Child programs start with the system's default handling. False when it can't be set up: the
// requests then end the process as before.
bool watch_end_requests(std::function<void()> on_end);

// Tells the person why the program ends before its window shows: Windows: a system message box
// with an error icon (a GUI program has no console); Linux: the text on standard error.
void show_failure(std::string_view title, std::string_view text);

}  // namespace system

}  // namespace zelvanor_launcher::entry
