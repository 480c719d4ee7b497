#pragma once
// The shell's desktop host: what the interface asks of the desktop, answered with the system's
// own services (desktop notifications, the folder chooser, the animation preference, the login
// item) and a per-process cache of default install folders; the login item is read at most once
// a second.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_system.hpp"
#include "shell/launcher.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_ui/host_cache.hpp"

namespace zelvanor_launcher {

using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::PackageKind;

class DesktopHost final : public ShellHost {
 public:
  // Where default install folders come from; tests give their own.
  using FolderPair = std::function<base::Result<zelvanor_launcher_native::paths::Paths>()>;
  DesktopHost();
  explicit DesktopHost(FolderPair folder_pair);

  bool title_bar() override { return true; }
  void notify(const std::string& title, const std::string& body) override;
  bool has_tray() override { return has_tray_; }
  bool has_desktops() override { return false; }
  std::optional<bool> login_item() override;
  base::Status set_login_item(bool on) override;
  bool reduce_motion() override;
  std::optional<std::string> pick_folder(const std::optional<std::string>& start) override;
  std::optional<std::string> default_install_folder(PackageKind kind, std::optional<Arch> arch) override;
  std::string discord_url() override;
  void quit() override { quit_ = true; }

  void set_has_tray(bool present) override { has_tray_ = present; }
  void set_notifier(tray::Notifier notifier) override { notifier_ = std::move(notifier); }
  bool take_quit() override { return std::exchange(quit_, false); }

  struct CachedFolder {
    PackageKind kind;
    std::optional<Arch> arch;
    std::optional<std::string> folder;
  };
  const std::vector<CachedFolder>& folders() const { return folders_; }

 private:
  FolderPair folder_pair_;
  std::vector<CachedFolder> folders_;
  // Read from the autostart entry (the registry on Windows) at most once a second.
  zelvanor_launcher_ui::Kept<std::optional<bool>> login_item_;
  bool has_tray_ = false;
  bool quit_ = false;
  // The tray icon's notifications; without them the system's own road (desktop_host_*.cpp).
  tray::Notifier notifier_;
  // The last reduced-motion answer, logged when it changes.
  std::optional<bool> reduce_motion_;
};


}  // namespace zelvanor_launcher
