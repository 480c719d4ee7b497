#pragma once
// The program's life from the first log record to the exit code: the update-helper mode, the
// arguments, the single-instance claim, the log file, the backend, the interface state, and the
// alternation of the window's event loop and the windowless tray loop.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry/entry_system.hpp"
#include "logging/logging.hpp"
#include "shell/launcher.hpp"
#include "shell/waker.hpp"
#include "tovik_window/window.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_native/paths.hpp"

namespace zelvanor_launcher::entry {

inline constexpr std::string_view APP_NAME = "Zelvanor Launcher";

struct Arguments {
  bool version = false;  // "-V" or "--version" anywhere
  bool hidden = false;   // "--hidden": the first window starts hidden
};
// Exact, case-sensitive matches; an argument that isn't valid UTF-8 is skipped with a warning.
Arguments read_arguments(const std::vector<std::string>& args);
// "zelvanor-launcher 0.14.0\n".
std::string version_line();

// The log file in the logs folder, or standard error only when the folders are unknown.
void open_log_file(logging::Logs logs);
// Logs the text of a failed last self-update, once.
void report_failed_self_update();

// The account's folders, else the temporary root's (logged as an error of the backend).
base::Result<zelvanor_launcher_native::paths::Paths> backend_paths();
// The native backend over those folders, its cache replayed and a detection run started.
base::Result<std::unique_ptr<zelvanor_launcher_core::protocol::Backend>> assemble_backend(
    zelvanor_launcher_core::protocol::WakeCallback wake);

// The options of every window; `hidden` only for the first window of a "--hidden" start.
tovik_window::WindowOptions window_options(bool hidden);

// Everything after logging start-up; answers the exit code.
int run(logging::Logs logs, const std::vector<std::string>& args);

// The window's event loop and the windowless tray loop in turn until the program ends; the exit
// code. `hidden` only for the first window of a "--hidden" start.
int run_windows(Launcher& launcher, const std::shared_ptr<Waker>& waker, WakeReceiver& wakeups, bool hidden);

// How long the end of a run waits for the threads that worked for the launcher.
inline constexpr std::chrono::milliseconds END_WAIT{500};
// The end of a run: the downloads under way are paused, the launcher goes (the backend and the
// single-instance listener with it), then up to `limit` passes for the threads that worked for
// them to end, so that none still tears down what it held (an HTTPS client, say) while the
// libraries' exit-time clean-up runs. Whether they all ended; one still running is logged.
bool end_run(std::unique_ptr<Launcher> launcher, std::chrono::milliseconds limit);

}  // namespace zelvanor_launcher::entry
