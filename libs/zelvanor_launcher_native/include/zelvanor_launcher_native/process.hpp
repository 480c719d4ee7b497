#pragma once
// The launcher's child processes, and handing links and files to the desktop. Starting programs is
// the platform layer's (tovik_update::process); this module adds the task-list query, the Flatpak
// helpers, opening and revealing, and the community-chat link choice.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovik_update/process.hpp"
#include "zelvanor_launcher_core/addresses.hpp"

namespace zelvanor_launcher_native::process {

using tovik_update::process::Arg;
using tovik_update::process::NO_CONSOLE_WINDOW;
using tovik_update::process::exit_status_text;
using tovik_update::process::ProcessCommand;
using tovik_update::process::quote_windows_arg;
using tovik_update::process::Result;
using tovik_update::process::run_command;
using tovik_update::process::spawn_detached;
using tovik_update::process::Status;
using tovik_update::process::Stdio;
using tovik_update::process::windows_command_line;
using tovik_update::process::windows_system_program;

// A name and a value (an OS string, passed on unchanged).
using EnvPair = std::pair<std::string, std::string>;

// Whether a process with this path's file name runs, by the system task list
// ("System32\tasklist.exe", ASCII case ignored). False for a path without a file name and where
// there is no task list ("SystemRoot" unset: not Windows). A task list that fails, can't start or
// doesn't answer in time gives its error: an unknown answer is not "not running".
Result<bool> is_running(std::string_view executable);

// The file-name part of a path by Windows rules ("\" and "/" both separate; a bare root, a drive,
// a UNC share or a last part of ".." has none).
std::optional<std::string_view> windows_file_name(std::string_view path);

// Inside a Flatpak sandbox: "FLATPAK_ID" set (even empty), or "/.flatpak-info" present.
bool in_sandbox();
// "flatpak-spawn --host flatpak" inside a sandbox, else "flatpak"; callers append the subcommand.
ProcessCommand flatpak_command();
// "--env=NAME=VALUE" per pair, in order.
std::vector<std::string> env_args(const std::vector<EnvPair>& env);
// Starts an installed app detached, with the environment pairs set (through "flatpak-spawn --host"
// inside a sandbox) and its own folder as working folder. The variables named in `remove` are
// taken out of the inherited environment first.
Status launch_binary_with_env(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const std::vector<EnvPair>& env, const std::vector<std::string>& remove = {});

// ---- opening links and revealing files ----

using zelvanor_launcher_core::addresses::DISCORD_INVITE_URL;
using zelvanor_launcher_core::addresses::DISCUSSIONS_URL;

// The command that opens a link or a path on this desktop (explorer.exe on Windows, xdg-open on Linux).
Result<ProcessCommand> opener(std::string_view target);
// `opener`, started detached.
Status open(std::string_view target);
// Shows the file selected in a file manager window. Refuses ("{} isn't a usable path") a path that
// isn't valid UTF-8 or holds a double quote. On Linux it asks the file manager over D-Bus and falls
// back to opening the file's folder. None of these waits for the file manager to act.
Status reveal(const std::filesystem::path& path);
// Opens `url` on a background thread, and `fallback` when `url` can't be opened; returns at once.
void open_url_with_fallback(std::string url, std::string fallback);

// The Windows forms, resolved under "SystemRoot".
Result<ProcessCommand> explorer_opener(std::string_view target);
Result<ProcessCommand> explorer_reveal(const std::filesystem::path& path);

// The Linux desktop's tools, by absolute path; tests put stand-ins in their place.
struct DesktopTools {
  std::filesystem::path xdg_open;
  std::filesystem::path gdbus;
};
ProcessCommand xdg_opener(std::string_view target, const DesktopTools& tools);
// Linux only (process_posix.cpp):
DesktopTools desktop_tools();
// Starts the D-Bus call and returns: its answer is awaited on a background thread ("process-wait"),
// which opens the file's folder when the file manager didn't show it. A D-Bus tool that can't be
// started falls back at once, and then the folder's start failure is the result.
Status xdg_reveal(const std::filesystem::path& path, const DesktopTools& tools);
// "file://" with every byte but unreserved characters and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

// The body of `open_url_with_fallback`'s thread, with the opener as a parameter.
void open_with_fallback(const std::function<Result<ProcessCommand>(std::string_view)>& make_opener,
                        std::string_view url, std::string_view fallback);

// ---- the community chat link ----

// Starts, once per process, the look-up of the chat app's link handler on the thread "discord-detect".
void ensure_discord_detection_started();
// The invite deep link once a registered handler was found, else the discussions page.
std::string_view discord_url();

// Whether the chat app registered its link handler (current user, classes root, then machine).
bool discord_handler_registered();

// One start-once detection with its verdict; the process-wide one above probes the registry.
class HandlerDetection {
 public:
  explicit HandlerDetection(std::function<bool()> probe);
  void ensure_started();
  bool detected() const;
  bool finished() const;
  // ensure_started, then the invite link when detected, else the discussions page.
  std::string_view url();
  // How many detection threads were started (tests).
  int threads_started() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelvanor_launcher_native::process
