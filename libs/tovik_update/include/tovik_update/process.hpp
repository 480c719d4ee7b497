#pragma once
// Starting other programs: run to the end under a time limit with the output captured, run to the
// exit code, or start detached. Programs never go through a shell. On Linux they start with
// posix_spawn (process_posix.cpp); Windows creation flags are kept on the command and ignored
// there. On Windows they start with CreateProcessW and the composed command line (process_win32.cpp).
//
// Threads: run_command reads both outputs on two threads of its own, which may outlive a call that
// hit its limit; spawn_detached leaves one thread per child to reap it; run_command_then waits on one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tovik_update::process {

using base::Result;
using base::Status;

// Console programs are started with this flag so that no console window flashes up.
inline constexpr std::uint32_t NO_CONSOLE_WINDOW = 0x08000000;

// Output kept per stream; the rest is read and thrown away.
inline constexpr std::size_t OUTPUT_CAP = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds POLL_PERIOD{15};

enum class Stdio { Inherit, Null, Pipe };

struct Arg {
  std::string text;   // OS string (bytes on Linux)
  bool raw = false;   // on Windows: put on the command line as it is, without quoting

  bool operator==(const Arg&) const = default;
};

struct ProcessCommand {
  std::filesystem::path program;
  std::vector<Arg> args;
  std::vector<std::pair<std::string, std::string>> env;  // added over the inherited environment
  std::vector<std::string> env_remove;  // taken out of the inherited environment (names as the system compares them)
  std::optional<std::filesystem::path> cwd;
  std::uint32_t creation_flags = 0;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;

  ProcessCommand() = default;
  explicit ProcessCommand(std::filesystem::path p) : program(std::move(p)) {}

  ProcessCommand& arg(std::string a) { args.push_back({std::move(a), false}); return *this; }
  ProcessCommand& raw_arg(std::string a) { args.push_back({std::move(a), true}); return *this; }
  ProcessCommand& set_env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  ProcessCommand& remove_env(std::string name) {
    env_remove.push_back(std::move(name));
    return *this;
  }
  ProcessCommand& current_dir(std::filesystem::path dir) { cwd = std::move(dir); return *this; }
  ProcessCommand& flags(std::uint32_t f) { creation_flags = f; return *this; }
};

// Runs the program to its end with standard input from the null device and both outputs captured.
// Exit code 0 gives standard output (lossy UTF-8, untrimmed). Otherwise the trimmed standard error,
// or "{label} failed ({exit status})" when it is empty. A start failure gives
// "couldn't start {label} ({system error})"; the limit gives "{label} didn't finish within {s} seconds"
// (a running child is killed; one that exited while something else holds its pipes is left be).
Result<std::string> run_command(ProcessCommand command, std::string_view label, std::chrono::nanoseconds limit);

// `run_command` that returns once the child has started: a start failure is returned at once, and
// otherwise a background thread waits under the limit and hands the outcome to `done` there.
Status run_command_then(ProcessCommand command, std::string_view label, std::chrono::nanoseconds limit,
                        std::function<void(Result<std::string>)> done);

// Runs the program to its end with no time limit and all three streams on the null device, and
// gives its exit code (Windows' 32 bits, also from the stand-ins on POSIX). A start failure gives
// "couldn't start {label} ({system error})", the label being the program's file name unless one is
// given; a child ended by a signal gives "{label} was ended by signal {n}".
Result<int> run_to_exit(const ProcessCommand& command, std::optional<std::string_view> label = std::nullopt);

// What the POSIX member hands every child, for the Windows stand-ins (tools/winroot) alone: the
// command line Windows would have been given, and a folder in which a stand-in leaves its full
// 32-bit exit code in a file named by its process id (POSIX exit statuses keep 8 bits).
inline constexpr std::string_view STAND_IN_COMMAND_LINE = "TOVIK_WINDOWS_COMMAND_LINE";
inline constexpr std::string_view STAND_IN_EXIT_CODES = "TOVIK_WINDOWS_EXIT_CODES";

// Starts the program with all three streams on the null device and returns at once; a background
// thread reaps it. A start failure gives "couldn't start it ({system error})".
Status spawn_detached(ProcessCommand command);

// The full path of a program under the folder named by "SystemRoot" ("System32\tasklist.exe").
Result<std::filesystem::path> windows_system_program(std::string_view relative);

// ---- pure forms, used above and tested on their own ----

enum class PathStyle { Windows, Posix };

// Joins a system folder (the value of "SystemRoot", absent when unset) with a backslash-separated
// relative path. Windows style checks for a drive with a root or a "\\" prefix and joins with "\";
// Posix style (the stand-in folder on Linux) checks for a leading "/" and joins with "/".
Result<std::string> system_program_path(std::optional<std::string_view> system_root, std::string_view relative,
                                        PathStyle style);

// Whether a path is absolute by Windows rules: "C:\...", "\\server\share", "\\?\...", "\\.\...".
bool windows_absolute(std::string_view path);

// One argument quoted by the rules that CommandLineToArgvW and the C runtime read back; in quotes
// only when it needs them, or always (for programs that split their own command line at other
// characters too, such as explorer.exe at commas).
std::string quote_windows_arg(std::string_view arg, bool always = false);
// The command line Windows would be given: the quoted program, then each argument (raw ones as they are).
std::string windows_command_line(const ProcessCommand& command);

// How a system compares environment variable names: exactly (POSIX) or ignoring ASCII case (Windows).
enum class EnvNames { Exact, IgnoreCase };
// The child's environment from the inherited "NAME=value" entries: `env_remove` taken out, then
// `env` put over it (a name given twice keeps its last value). Inherited entries keep their order
// and additions follow; with IgnoreCase the block is sorted by name ignoring case, as Windows
// keeps it. A leading "=" belongs to the name (Windows' per-drive folders "=C:=C:\x").
std::vector<std::string> child_environment(const std::vector<std::string>& inherited, const ProcessCommand& command,
                                           EnvNames names);

// "exit code: 3", or "exit code: 0xc0000005" when bit 31 is set.
std::string exit_status_text(std::uint32_t code);
// The system's message for an error number (errno on POSIX, GetLastError on Windows) followed by
// " (os error N)".
std::string system_error_text(int code);

}  // namespace tovik_update::process
