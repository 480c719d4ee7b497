#pragma once
// The shell's state that outlives every window: the interface state, the channels that reach
// the main thread (requests of later starts, tray actions, repaint delays), the tray, the
// desktop host, and the windowless context the tray loop runs its passes on.
//
// `tick` runs before every frame of the window and once per pass of the windowless loop; what
// the window must do comes back as `Request`s. `wait_in_tray` is that loop (windowless.cpp).
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string_view>
#include <vector>

#include "tovik_window/context.hpp"
#include "tovik_window/window.hpp"
#include "shell/settings_file.hpp"
#include "tray/tray.hpp"
#include "shell/waker.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_native/single_instance.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher {

// What the tick asks of the window.
enum class Request : std::uint8_t { Toggle = 0, Show = 1, Quit = 2 };

// The desktop host as the shell drives it: the interface's `Host`, plus the tray flag the first
// window sets and the quit flag the tick takes.
class ShellHost : public zelvanor_launcher_ui::Host {
 public:
  virtual void set_has_tray(bool present) = 0;
  // The tray icon's own notifications, where the system's belong to the icon; `notify` then
  // goes through them.
  virtual void set_notifier(tray::Notifier) {}
  // Reads and clears the flag that `Host::quit` sets.
  virtual bool take_quit() = 0;
};

// Unbounded channel of repaint delays, fed from any thread by the windowless context.
class Repaints {
 public:
  void send(std::chrono::nanoseconds delay);
  std::optional<std::chrono::nanoseconds> try_receive();
  // Drops every waiting delay.
  void clear();

 private:
  std::mutex mutex_;
  std::deque<std::chrono::nanoseconds> delays_;
};

class Launcher {
 public:
  using TrayFactory = std::function<base::Result<tray::Tray>(zelvanor_launcher_ui::i18n::lang::Lang,
                                                                                tray::WakeHooks)>;

  // `ctx` is the windowless context; it gets the repaint callback that feeds `repaints`, and the
  // interface state is made with it and the default settings.
  Launcher(tovik_window::Context ctx, std::unique_ptr<zelvanor_launcher_core::protocol::Backend> backend,
           std::optional<zelvanor_launcher_native::single_instance::Receiver> requests, std::unique_ptr<ShellHost> host,
           std::optional<std::filesystem::path> settings_path);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher();

  // Each new window, first thing: its context goes to the waker; on the first window only, the
  // stored settings are read, the tray is made and the host learns whether it exists; then the
  // interface is attached to the window's context.
  void open(tovik_window::CreationContext& creation, const std::shared_ptr<Waker>& waker);
  // Makes the first window's tray on a thread of its own while the window opens (its calls on
  // the session bus wait for the notification area); the first `open` takes it. Where the icon
  // lives only as long as the thread that made it (Windows), the first `open` makes it instead.
  void start_tray(const std::shared_ptr<Waker>& waker);
  // One step of the shell on `ctx` (the window's, or the windowless one).
  std::vector<Request> tick(tovik_window::Context& ctx);
  // The windowless loop after the window closed into the tray: true to open a window again,
  // false to end the program.
  bool wait_in_tray(WakeReceiver& wakeups);
  // At the program's end: every download under way (the launcher's own too) is paused, as its
  // Pause button does, so the file keeps what it has and the job's thread ends soon. Jobs past
  // their download run on to their end.
  void pause_downloads();

  zelvanor_launcher_ui::app::LauncherUi ui;
  std::optional<zelvanor_launcher_native::single_instance::Receiver> requests;
  std::shared_ptr<Repaints> repaints = std::make_shared<Repaints>();
  std::optional<tray::Tray> tray;
  std::unique_ptr<ShellHost> host;
  std::optional<std::filesystem::path> settings_path;
  tovik_window::Context ctx;
  std::shared_ptr<Waker> waker;
  bool started = false;
  bool to_tray = false;
  // How the first window makes the tray; tests give a headless one or a failure.
  TrayFactory make_tray = [](zelvanor_launcher_ui::i18n::lang::Lang lang, tray::WakeHooks hooks) {
    return tray::Tray::create(lang, std::move(hooks));
  };

 private:
  tray::WakeHooks wake_hooks(const std::shared_ptr<Waker>& waker) const;
  std::thread tray_maker_;
  std::optional<base::Result<tray::Tray>> made_tray_;
};

}  // namespace zelvanor_launcher
