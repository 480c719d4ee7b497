// Opening and revealing on the Linux desktop: xdg-open, and the file manager's D-Bus call.
#include <chrono>
#include <string>
#include <system_error>

#include "platform/process_system.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher_native::process {

namespace log = base::log;
namespace utf8 = base::utf8;
using namespace std::chrono_literals;

namespace {

std::filesystem::path first_existing(std::initializer_list<const char*> candidates) {
  for (const char* c : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(c, ec)) return c;
  }
  // Starting it then fails with the system's "not found", which is the honest answer.
  return *candidates.begin();
}

Status open_folder_of(const std::filesystem::path& absolute, const DesktopTools& tools) {
  std::filesystem::path folder = absolute.parent_path();
  if (folder.empty()) folder = ".";
  return spawn_detached(xdg_opener(folder.native(), tools));
}

}  // namespace

DesktopTools desktop_tools() {
  return {first_existing({"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"}),
          first_existing({"/usr/bin/gdbus", "/usr/local/bin/gdbus", "/bin/gdbus"})};
}

Status xdg_reveal(const std::filesystem::path& path, const DesktopTools& tools) {
  ZL_CHECK(system::check_usable(path));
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
  // The caller doesn't wait for the file manager's answer: a background thread decides on the
  // fallback. Only a D-Bus tool that can't be started at all falls back here and now.
  auto asked = run_command_then(std::move(ask), "gdbus", 10s, [absolute, tools](Result<std::string> shown) {
    if (shown) return;
    log::debug(LOG_TARGET, "file manager didn't show {} ({}); opening its folder",
               utf8::decode_lossy(absolute.native()), shown.error());
    if (auto opened = open_folder_of(absolute, tools); !opened) {
      log::warn(LOG_TARGET, "couldn't open the folder of {}: {}", utf8::decode_lossy(absolute.native()), opened.error());
    }
  });
  if (asked) return {};
  log::debug(LOG_TARGET, "couldn't ask the file manager to show {} ({}); opening its folder",
             utf8::decode_lossy(absolute.native()), asked.error());
  return open_folder_of(absolute, tools);
}

Result<ProcessCommand> opener(std::string_view target) { return xdg_opener(target, desktop_tools()); }

Status reveal(const std::filesystem::path& path) { return xdg_reveal(path, desktop_tools()); }

}  // namespace zelvanor_launcher_native::process
