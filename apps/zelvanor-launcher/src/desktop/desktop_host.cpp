/*
 * Answers what the interface asks of the desktop by passing each request to the platform functions
 * in desktop::system or to the native login, install and process code. A notification is shown on
 * a detached thread; the other requests run on the caller's. The folder list and the last
 * animation answer change without a lock, so calls that touch them must not overlap.
 */
#include "desktop/desktop_host.hpp"

#include <system_error>

#include "base/thread.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/install_step.hpp"
#include "zelvanor_launcher_native/login.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "log_target.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher {

namespace {
namespace log = base::log;
namespace fs = std::filesystem;
}  // namespace

DesktopHost::DesktopHost() : DesktopHost([] { return zelvanor_launcher_native::paths::Paths::locate(); }) {}

DesktopHost::DesktopHost(FolderPair folder_pair) : folder_pair_(std::move(folder_pair)) {}

void DesktopHost::notify(const std::string& title, const std::string& body) {
  try {
    // The thread gets copies of the texts and the notifier, so it needs nothing from this object.
    // The system's own way can block for seconds.
    base::thread::start_detached("notify", [title, body, on_icon = notifier_] {
      auto shown = on_icon ? on_icon(title, body) : desktop::system::show_notification(title, body);
      if (!shown) log::warn(LOG_TARGET, "notification: {}", shown.error());
    });
  } catch (const std::system_error& e) {
    // No thread to show it on: the notification is dropped.
    log::warn(LOG_TARGET, "notification: {}", e.what());
  }
}

std::optional<bool> DesktopHost::login_item() {
  return login_item_.get([] { return zelvanor_launcher_native::login::is_enabled(); });
}

base::Status DesktopHost::set_login_item(bool on) {
  // Forgotten even if the write then fails, so the next login_item() reads the system again.
  login_item_.forget();
  return zelvanor_launcher_native::login::set_enabled(on);
}

bool DesktopHost::reduce_motion() {
  const bool reduce = desktop::system::reduce_motion();
  // Empty before the first call, and empty differs from both answers, so the first one is logged
  // too.
  if (reduce_motion_ != reduce) {
    if (reduce) {
      log::info(LOG_TARGET, "the desktop asks for less animation");
    } else {
      log::info(LOG_TARGET, "the desktop allows animation");
    }
    reduce_motion_ = reduce;
  }
  return reduce;
}

std::optional<std::string> DesktopHost::pick_folder(const std::optional<std::string>& start) {
  return desktop::system::choose_folder(desktop::chooser_start(start));
}

std::optional<std::string> DesktopHost::default_install_folder(PackageKind kind, std::optional<Arch> arch) {
  for (const CachedFolder& entry : folders_) {
    if (entry.kind == kind && entry.arch == arch) return entry.folder;
  }
  std::optional<std::string> answer;
  if (auto pair = folder_pair_()) {
    if (auto folder = zelvanor_launcher_native::install::default_folder(kind, arch, *pair)) {
      if (base::files::is_unicode(*folder)) answer = base::files::to_utf8(*folder);
    }
  }
  // A failed lookup is kept as well: the same kind and arch then give none for as long as this
  // object lives.
  folders_.push_back({kind, arch, answer});
  return answer;
}

std::string DesktopHost::discord_url() {
  zelvanor_launcher_native::process::ensure_discord_detection_started();
  return std::string(zelvanor_launcher_native::process::discord_url());
}

namespace desktop {

// A fifth byte of 0x12 has the bit and gives false; 0x10 lacks it and gives true.
bool reduce_motion_from_mask(std::span<const std::uint8_t> mask) { return mask.size() >= 5 && (mask[4] & 0x02) == 0; }

std::optional<fs::path> chooser_start(const std::optional<std::string>& start) {
  if (!start || start->empty()) return std::nullopt;
  fs::path p = base::files::from_utf8(*start);
  while (true) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    // Stops at a root, or at the empty path that a relative start such as "gone" shrinks to;
    // otherwise the loop would never end.
    if (!p.has_relative_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
}

}  // namespace desktop

}  // namespace zelvanor_launcher
