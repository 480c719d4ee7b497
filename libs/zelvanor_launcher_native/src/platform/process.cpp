/*
 * Builds command lines for system tools and launched programs, and picks the address of the
 * community chat link. The explorer, xdg and flatpak builders return a ProcessCommand without
 * starting it; open, open_with_fallback and launch_binary_with_env pass theirs to spawn_detached,
 * while is_running needs its tool's output and so uses run_command with a time limit. The chat
 * link rests on a registry probe that runs once on a background thread and reports through shared
 * atomics, so asking for the link doesn't wait for the probe.
 */
#include "zelvanor_launcher_native/process.hpp"

// Sections: the task list and Flatpak helpers · opening links and revealing files (the Windows
// and Linux forms; the system's choice is in process_posix.cpp and process_win32.cpp) · the
// community chat link.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "platform/process_system.hpp"
#include "tovik_update/registry.hpp"
#include "base/thread.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"
#include "tovik_update/canonical.hpp"

namespace zelvanor_launcher_native::process {

namespace log = base::log;
namespace utf8 = base::utf8;
namespace registry = tovik_update::registry;
using base::fail;
using namespace std::chrono_literals;

namespace {

using base::ascii::to_lower;

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Runs of separators count as one and leave no empty parts: "\\a//b\" gives "a" and "b". The parts
// are views into s, so its text must outlive them.
std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_sep(s[j])) ++j;
    if (j > i) parts.push_back(s.substr(i, j - i));
    i = j;
  }
  return parts;
}

}  // namespace

// Splits by Windows rules on every system, which std::filesystem::path would not do on Linux.
// "C:\Games\app.exe" gives "app.exe"; a bare drive, a bare share or a path ending in ".." gives
// nothing. The result points into the caller's text.
std::optional<std::string_view> windows_file_name(std::string_view path) {
  std::size_t prefix = 0;  // leading components that belong to the prefix, not the path
  std::string_view rest = path;
  if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
    auto parts = components(rest);
    // "\\?\C:\dir\app.exe" splits into "?", "C:", "dir", "app.exe", so two parts are prefix; the
    // UNC form has "?", "UNC", server and share, so four are.
    if (!parts.empty() && (parts[0] == "?" || parts[0] == ".")) {
      // "\\?\C:\..." or "\\?\UNC\server\share\..."
      prefix = parts.size() > 1 && parts[1] == "UNC" ? 4 : 2;
    } else {
      prefix = 2;  // "\\server\share"
    }
  } else if (rest.size() >= 2 && rest[1] == ':' &&
             ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    // Dropping the drive here also handles a drive-relative path: "C:app.exe" gives "app.exe".
    rest.remove_prefix(2);
  }
  std::vector<std::string_view> parts;
  auto all = components(rest);
  // A prefix longer than the list, as for "\\server" alone, skips the loop and leaves no name.
  for (std::size_t i = prefix; i < all.size(); ++i) {
    if (all[i] != ".") parts.push_back(all[i]);
  }
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

// A path without a usable file name, or a system without tasklist, answers false and not an error.
// A true answer means that some process has this image name, whatever folder it runs from.
Result<bool> is_running(std::string_view executable) {
  try {
    auto name = windows_file_name(executable);
    if (!name || !utf8::valid(*name)) return false;
    auto tasklist = windows_system_program("System32\\tasklist.exe");
    if (!tasklist) return false;
    ProcessCommand command(*tasklist);
    command.flags(NO_CONSOLE_WINDOW)
        .arg("/FI")
        .arg("IMAGENAME eq " + std::string(*name))
        .arg("/NH")
        .arg("/FO")
        .arg("CSV");
    ZL_TRY(std::string out, run_command(std::move(command), "tasklist", 5s));
    // tasklist prints a notice when nothing matches the filter, so output alone proves nothing;
    // the name itself must appear. Both sides are lowered because Windows image names ignore case.
    return to_lower(out).find(to_lower(*name)) != std::string::npos;
  } catch (const std::exception& e) {
    return fail(fmt::format("couldn't ask tasklist ({})", e.what()));
  }
}

bool in_sandbox() {
  if (std::getenv("FLATPAK_ID") != nullptr) return true;
  std::error_code ec;
  // The error_code form doesn't throw; a failed check counts as no sandbox.
  return std::filesystem::exists("/.flatpak-info", ec);
}

// Callers append flatpak's own arguments. Inside the sandbox the command goes through
// flatpak-spawn, since the flatpak tool belongs to the host.
ProcessCommand flatpak_command() {
  if (in_sandbox()) {
    ProcessCommand c("flatpak-spawn");
    c.arg("--host").arg("flatpak").flags(NO_CONSOLE_WINDOW);
    return c;
  }
  ProcessCommand c("flatpak");
  c.flags(NO_CONSOLE_WINDOW);
  return c;
}

std::vector<std::string> env_args(const std::vector<EnvPair>& env) {
  std::vector<std::string> args;
  args.reserve(env.size());
  for (const auto& [name, value] : env) args.push_back("--env=" + name + "=" + value);
  return args;
}

// The program's folder becomes its working folder.
Status launch_binary_with_env(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const std::vector<EnvPair>& env, const std::vector<std::string>& remove) {
  ProcessCommand command;
  for (const std::string& name : remove) command.remove_env(name);
  if (in_sandbox()) {
    command.program = "flatpak-spawn";
    command.arg("--host");
    // The host program doesn't take its environment from flatpak-spawn's own, so the variables
    // travel as options. They must come before the program, because what follows it is passed on
    // as the program's arguments.
    for (std::string& a : env_args(env)) command.arg(std::move(a));
    command.arg(tovik_update::paths::arg_text(program));
  } else {
    command.program = program;
    for (const auto& [name, value] : env) command.set_env(name, value);
  }
  command.flags(NO_CONSOLE_WINDOW);
  for (const std::string& a : args) command.arg(a);
  // A bare file name has no folder to work in; keep the launcher's then.
  if (!program.parent_path().empty()) command.current_dir(program.parent_path());
  return spawn_detached(std::move(command));
}

// ---- opening links and revealing files ----

Status system::check_usable(const std::filesystem::path& path) {
  const std::string text = base::files::to_utf8(path);
  if (!base::files::is_unicode(path) || text.find('"') != std::string::npos) {
    return fail(fmt::format("{} isn't a usable path", utf8::decode_lossy(text)));
  }
  return {};
}

Result<ProcessCommand> explorer_opener(std::string_view target) {
  ZL_TRY(auto explorer, windows_system_program("explorer.exe"));
  // explorer's own reading of its command line knows no escapes: a quote in the target would end
  // the quoting and let the rest name a second target. A link writes it as %22.
  const bool control = std::any_of(target.begin(), target.end(), [](char c) {
    // Without the cast, a platform with signed char would see UTF-8 bytes as negative: 0xC3 would
    // be -61, below 0x20, and a link with an accented letter would be refused.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (control || target.find('"') != std::string_view::npos) {
    return fail(fmt::format("{} isn't a usable link", utf8::decode_lossy(target)));
  }
  ProcessCommand command(explorer);
  // explorer splits its command line at commas outside quotes too: a link's comma would cut it.
  command.flags(NO_CONSOLE_WINDOW).raw_arg(quote_windows_arg(target, true));
  return command;
}

Result<ProcessCommand> explorer_reveal(const std::filesystem::path& path) {
  ZL_TRY(auto explorer, windows_system_program("explorer.exe"));
  // Must come before the raw argument below, which puts the path between quotes with no escaping.
  ZL_CHECK(system::check_usable(path));
  std::string windows_path = base::files::to_utf8(path);
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  ProcessCommand command(explorer);
  // explorer reads "/select," itself; quoting it by the usual rules would break it.
  command.flags(NO_CONSOLE_WINDOW).raw_arg("/select,\"" + windows_path + "\"");
  return command;
}

ProcessCommand xdg_opener(std::string_view target, const DesktopTools& tools) {
  ProcessCommand command(tools.xdg_open);
  command.flags(NO_CONSOLE_WINDOW).arg(std::string(target));
  return command;
}

std::string file_uri(const std::filesystem::path& absolute) {
  std::string uri = "file://";
  for (unsigned char c : tovik_update::paths::arg_text(absolute)) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri += '%';
      uri += base::ascii::hex(std::string_view(reinterpret_cast<const char*>(&c), 1),
                                                base::ascii::HexCase::Upper);
    }
  }
  return uri;
}

// Success means that the opener was started, not that the target was shown.
Status open(std::string_view target) {
  ZL_TRY(auto command, opener(target));
  return spawn_detached(std::move(command));
}

// The fallback is tried once, whether the first opener couldn't be built or couldn't be started.
// Failures end in the log, as there is no caller waiting for a result.
void open_with_fallback(const std::function<Result<ProcessCommand>(std::string_view)>& make_opener,
                        std::string_view url, std::string_view fallback) {
  auto command = make_opener(url);
  if (!command) {
    log::warn(LOG_TARGET, "couldn't resolve the system opener for {}: {}", url, command.error());
  } else if (spawn_detached(std::move(*command))) {
    return;
  }
  log::warn(LOG_TARGET, "couldn't open {}; falling back to {}", url, fallback);
  auto second = make_opener(fallback);
  // A builder's error is turned into a Status so that both kinds of failure reach the same
  // warning.
  Status opened = second ? spawn_detached(std::move(*second)) : Status(fail(second.error().text()));
  if (!opened) log::warn(LOG_TARGET, "couldn't open {} either: {}", fallback, opened.error());
}

void open_url_with_fallback(std::string url, std::string fallback) {
  try {
    // The strings move into the thread's closure because the caller has returned by the time they
    // are used.
    base::thread::start_detached("open-url", [url = std::move(url), fallback = std::move(fallback)] {
      open_with_fallback(opener, url, fallback);
    });
  } catch (const std::system_error& e) {
    log::warn(LOG_TARGET, "couldn't start a thread to open a link: {}", e.what());
  }
}

// ---- the community chat link ----

namespace {

bool handler_under(registry::Root root, std::string_view key) {
  auto value = registry::read(root, key, "");
  // A failed read and an absent value both count as no handler; so does a blank command, further
  // down.
  if (!value || !*value) return false;
  auto text = registry::as_string(**value);
  if (!text) return false;
  return !utf8::trim(utf8::decode_lossy(*text)).empty();
}

}  // namespace

bool discord_handler_registered() {
  return handler_under(registry::Root::CurrentUser, "Software\\Classes\\discord\\shell\\open\\command") ||
         handler_under(registry::Root::ClassesRoot, "discord\\shell\\open\\command") ||
         handler_under(registry::Root::LocalMachine64, "Software\\Classes\\discord\\shell\\open\\command");
}

// Owned jointly by the HandlerDetection and its thread; the fields both sides touch after the
// start are atomic.
struct HandlerDetection::State {
  std::function<bool()> probe;
  std::atomic<bool> started{false};
  std::atomic<bool> detected{false};
  std::atomic<bool> finished{false};
  std::atomic<int> threads{0};
};

HandlerDetection::HandlerDetection(std::function<bool()> probe) : state_(std::make_shared<State>()) {
  state_->probe = std::move(probe);
}

void HandlerDetection::ensure_started() {
  // The exchange lets one caller through, even when several threads arrive together. The flag
  // stays set if the thread can't be started.
  if (state_->started.exchange(true)) return;
  try {
    // The thread keeps the state alive, so a detection may outlive its owner.
    base::thread::start_detached("discord-detect", [state = state_] {
      bool found = false;
      try {
        found = state->probe();
      } catch (const std::exception&) {
        // A probe that throws counts as no handler, and finished is still set below.
        found = false;
      }
      // The result is stored before finished: a reader that sees finished as true is then sure to
      // see the final detected value.
      state->detected.store(found, std::memory_order_release);
      state->finished.store(true, std::memory_order_release);
    });
    state_->threads.fetch_add(1);
  } catch (const std::system_error&) {
    // Not retried: the discussions page stays the answer for this process.
  }
}

// False means either not found or not known yet; finished tells the two apart.
bool HandlerDetection::detected() const { return state_->detected.load(std::memory_order_acquire); }
bool HandlerDetection::finished() const { return state_->finished.load(std::memory_order_acquire); }
int HandlerDetection::threads_started() const { return state_->threads.load(); }

// Doesn't wait for the probe, so the first call may give the discussions page and a later one the
// invite.
std::string_view HandlerDetection::url() {
  ensure_started();
  return detected() ? DISCORD_INVITE_URL : DISCUSSIONS_URL;
}

namespace {

// Built at first use and shared by the two functions below, so the process probes at most once.
HandlerDetection& process_detection() {
  static HandlerDetection detection(discord_handler_registered);
  return detection;
}

}  // namespace

// Called ahead of discord_url, this gives the probe time to finish before the link is needed.
void ensure_discord_detection_started() { process_detection().ensure_started(); }

std::string_view discord_url() { return process_detection().url(); }

}  // namespace zelvanor_launcher_native::process
