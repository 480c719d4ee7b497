#pragma once
// The interface's one view of the desktop: notifications, the login item, the folder chooser,
// the reduced-motion wish, default install folders, the community link, ending the program and
// what the shell around the window can do. The shell implements it (`DesktopHost`); the main
// window and its dialogs only ever ask through it. Every operation runs on the interface thread.
#include <optional>
#include <string>

#include "zelvanor_launcher_core/platform.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_ui {

class Host {
 public:
  virtual ~Host() = default;

  // The interface draws its own title bar and window buttons.
  virtual bool title_bar() = 0;
  // A desktop notification; returns at once, the caller never waits for it.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // A tray icon exists, so closing the window can keep the program running.
  virtual bool has_tray() = 0;
  // The window can follow virtual desktops.
  virtual bool has_desktops() = 0;
  // Whether the program starts at login; none when that cannot be known.
  virtual std::optional<bool> login_item() = 0;
  virtual base::Status set_login_item(bool on) = 0;
  // The desktop asks for less animation.
  virtual bool reduce_motion() = 0;
  // A modal folder chooser opened at `start` (or its nearest existing parent); none when cancelled.
  virtual std::optional<std::string> pick_folder(const std::optional<std::string>& start) = 0;
  virtual std::optional<std::string> default_install_folder(zelvanor_launcher_core::platform::PackageKind kind,
                                                            std::optional<zelvanor_launcher_core::platform::Arch> arch) = 0;
  // The community chat link: the app's deep link when it is installed, else the discussions page.
  virtual std::string discord_url() = 0;
  // Asks the shell to end the program at its next tick.
  virtual void quit() = 0;
};

}  // namespace zelvanor_launcher_ui
