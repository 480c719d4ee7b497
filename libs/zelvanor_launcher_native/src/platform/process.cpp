#include "zelvanor_launcher_native/process.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "tovik_update/registry.hpp"
#include "zelvanor_launcher_core/ascii.hpp"
#include "zelvanor_launcher_core/log.hpp"
#include "zelvanor_launcher_core/utf8.hpp"

namespace zelvanor_launcher_native::process {

namespace log = zelvanor_launcher_core::log;
namespace utf8 = zelvanor_launcher_core::utf8;
namespace registry = tovik_update::registry;
using zelvanor_launcher_core::fail;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view TARGET = "zelvanor_launcher_native::process";

using zelvanor_launcher_core::ascii::to_lower;

bool is_sep(char c) { return c == '\\' || c == '/'; }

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

std::optional<std::string_view> windows_file_name(std::string_view path) {
  std::size_t prefix = 0;  // leading components that belong to the prefix, not the path
  std::string_view rest = path;
  if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
    auto parts = components(rest);
    if (!parts.empty() && (parts[0] == "?" || parts[0] == ".")) {
      // "\\?\C:\..." or "\\?\UNC\server\share\..."
      prefix = parts.size() > 1 && parts[1] == "UNC" ? 4 : 2;
    } else {
      prefix = 2;  // "\\server\share"
    }
  } else if (rest.size() >= 2 && rest[1] == ':' &&
             ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
  }
  std::vector<std::string_view> parts;
  auto all = components(rest);
  for (std::size_t i = prefix; i < all.size(); ++i) {
    if (all[i] != ".") parts.push_back(all[i]);
  }
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

bool is_running(std::string_view executable) {
  try {
    auto name = windows_file_name(executable);
    if (!name || !utf8::valid(*name)) return false;
    auto tasklist = windows_system_program("System32\\tasklist.exe");
    if (!tasklist) return false;
    ProcessCommand command(*tasklist);
    command.flags(CREATE_NO_WINDOW)
        .arg("/FI")
        .arg("IMAGENAME eq " + std::string(*name))
        .arg("/NH")
        .arg("/FO")
        .arg("CSV");
    auto out = run_command(std::move(command), "tasklist", 5s);
    if (!out) return false;
    return to_lower(*out).find(to_lower(*name)) != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

bool in_sandbox() {
  if (std::getenv("FLATPAK_ID") != nullptr) return true;
  std::error_code ec;
  return std::filesystem::exists("/.flatpak-info", ec);
}

ProcessCommand flatpak_command() {
  if (in_sandbox()) {
    ProcessCommand c("flatpak-spawn");
    c.arg("--host").arg("flatpak").flags(CREATE_NO_WINDOW);
    return c;
  }
  ProcessCommand c("flatpak");
  c.flags(CREATE_NO_WINDOW);
  return c;
}

std::vector<std::string> env_args(const std::vector<EnvPair>& env) {
  std::vector<std::string> args;
  args.reserve(env.size());
  for (const auto& [name, value] : env) args.push_back("--env=" + name + "=" + value);
  return args;
}

Status launch_binary_with_env(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const std::vector<EnvPair>& env) {
  ProcessCommand command;
  if (in_sandbox()) {
    command.program = "flatpak-spawn";
    command.arg("--host");
    for (std::string& a : env_args(env)) command.arg(std::move(a));
    command.arg(program.string());
  } else {
    command.program = program;
    for (const auto& [name, value] : env) command.set_env(name, value);
  }
  command.flags(CREATE_NO_WINDOW);
  for (const std::string& a : args) command.arg(a);
  // A bare file name has no folder to work in; keep the launcher's then.
  if (!program.parent_path().empty()) command.current_dir(program.parent_path());
  return spawn_detached(std::move(command));
}

// ---- opening links and revealing files ----

namespace {

// The rule explorer's "/select," argument needs: text it can quote, no quote inside.
Status check_usable(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!utf8::valid(text) || text.find('"') != std::string::npos) {
    return fail(fmt::format("{} isn't a usable path", utf8::decode_lossy(text)));
  }
  return {};
}

std::filesystem::path first_existing(std::initializer_list<const char*> candidates) {
  for (const char* c : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(c, ec)) return c;
  }
  // Starting it then fails with the system's "not found", which is the honest answer.
  return *candidates.begin();
}

}  // namespace

Result<ProcessCommand> explorer_opener(std::string_view target) {
  auto explorer = windows_system_program("explorer.exe");
  if (!explorer) return fail(explorer.error());
  ProcessCommand command(*explorer);
  command.flags(CREATE_NO_WINDOW).arg(std::string(target));
  return command;
}

Result<ProcessCommand> explorer_reveal(const std::filesystem::path& path) {
  auto explorer = windows_system_program("explorer.exe");
  if (!explorer) return fail(explorer.error());
  if (auto usable = check_usable(path); !usable) return fail(usable.error());
  std::string windows_path = path.string();
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  ProcessCommand command(*explorer);
  // explorer reads "/select," itself; quoting it by the usual rules would break it.
  command.flags(CREATE_NO_WINDOW).raw_arg("/select,\"" + windows_path + "\"");
  return command;
}

DesktopTools desktop_tools() {
  return {first_existing({"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"}),
          first_existing({"/usr/bin/gdbus", "/usr/local/bin/gdbus", "/bin/gdbus"})};
}

ProcessCommand xdg_opener(std::string_view target, const DesktopTools& tools) {
  ProcessCommand command(tools.xdg_open);
  command.flags(CREATE_NO_WINDOW).arg(std::string(target));
  return command;
}

std::string file_uri(const std::filesystem::path& absolute) {
  std::string uri = "file://";
  for (unsigned char c : absolute.native()) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

Status xdg_reveal(const std::filesystem::path& path, const DesktopTools& tools) {
  if (auto usable = check_usable(path); !usable) return usable;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // The URI is percent-encoded, so it can't end the GVariant string it sits in.
  ProcessCommand ask(tools.gdbus);
  ask.arg("call")
      .arg("--session")
      .arg("--timeout")
      .arg("5")
      .arg("--dest")
      .arg("org.freedesktop.FileManager1")
      .arg("--object-path")
      .arg("/org/freedesktop/FileManager1")
      .arg("--method")
      .arg("org.freedesktop.FileManager1.ShowItems")
      .arg("['" + file_uri(absolute) + "']")
      .arg("''");
  auto shown = run_command(std::move(ask), "gdbus", 10s);
  if (shown) return {};
  log::debug(TARGET, "file manager didn't show {} ({}); opening its folder", utf8::decode_lossy(absolute.native()),
             shown.error());
  std::filesystem::path folder = absolute.parent_path();
  if (folder.empty()) folder = ".";
  return spawn_detached(xdg_opener(folder.native(), tools));
}

Result<ProcessCommand> opener(std::string_view target) {
#ifdef _WIN32
  return explorer_opener(target);
#else
  return xdg_opener(target, desktop_tools());
#endif
}

Status open(std::string_view target) {
  auto command = opener(target);
  if (!command) return fail(command.error());
  return spawn_detached(std::move(*command));
}

Status reveal(const std::filesystem::path& path) {
#ifdef _WIN32
  auto command = explorer_reveal(path);
  if (!command) return fail(command.error());
  return spawn_detached(std::move(*command));
#else
  return xdg_reveal(path, desktop_tools());
#endif
}

void open_with_fallback(const std::function<Result<ProcessCommand>(std::string_view)>& make_opener,
                        std::string_view url, std::string_view fallback) {
  auto command = make_opener(url);
  if (!command) {
    log::warn(TARGET, "couldn't resolve the system opener for {}: {}", url, command.error());
  } else if (spawn_detached(std::move(*command))) {
    return;
  }
  log::warn(TARGET, "couldn't open {}; falling back to {}", url, fallback);
  if (auto second = make_opener(fallback)) (void)spawn_detached(std::move(*second));
}

void open_url_with_fallback(std::string url, std::string fallback) {
  try {
    std::thread([url = std::move(url), fallback = std::move(fallback)] {
      try {
        open_with_fallback(opener, url, fallback);
      } catch (const std::exception& e) {
        log::warn(TARGET, "opening {} failed: {}", url, e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(TARGET, "couldn't start a thread to open a link: {}", e.what());
  }
}

// ---- the community chat link ----

namespace {

bool handler_under(registry::Root root, std::string_view key) {
  auto value = registry::read(root, key, "");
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
  if (state_->started.exchange(true)) return;
  try {
    // The thread keeps the state alive, so a detection may outlive its owner.
    std::thread([state = state_] {
#ifndef _WIN32
      pthread_setname_np(pthread_self(), "discord-detect");
#endif
      bool found = false;
      try {
        found = state->probe();
      } catch (const std::exception&) {
        found = false;
      }
      state->detected.store(found, std::memory_order_release);
      state->finished.store(true, std::memory_order_release);
    }).detach();
    state_->threads.fetch_add(1);
  } catch (const std::system_error&) {
    // Not retried: the discussions page stays the answer for this process.
  }
}

bool HandlerDetection::detected() const { return state_->detected.load(std::memory_order_acquire); }
bool HandlerDetection::finished() const { return state_->finished.load(std::memory_order_acquire); }
int HandlerDetection::threads_started() const { return state_->threads.load(); }

std::string_view HandlerDetection::url() {
  ensure_started();
  return detected() ? DISCORD_INVITE_URL : DISCUSSIONS_URL;
}

namespace {

HandlerDetection& process_detection() {
  static HandlerDetection detection(discord_handler_registered);
  return detection;
}

}  // namespace

void ensure_discord_detection_started() { process_detection().ensure_started(); }

std::string_view discord_url() { return process_detection().url(); }

}  // namespace zelvanor_launcher_native::process
