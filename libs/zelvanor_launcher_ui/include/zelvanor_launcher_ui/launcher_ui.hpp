#pragma once
// The interface's door: what the shell drives, on the window thread only. `logic` runs on every
// tick (with or without a window), `raw_input` and `ui` on every frame of an open window, `attach`
// for each new window (the first included), `hidden_to_tray` when the window goes into the tray,
// `update_count` for the tray tooltip. What lies behind it (the state, the actions a frame queues,
// the regions and dialogs) is the library's own, under src/.
#include <cstddef>
#include <memory>

#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace tovik_window {
class Context;
struct RawInput;
}  // namespace tovik_window

namespace zelvanor_launcher_ui {
class Host;
}

namespace zelvanor_launcher_ui::app {

class Engine;
class LauncherUi;
namespace testing {
struct Door;
}
namespace preview {
struct Opening;
void open(LauncherUi& ui, const Opening& opening);
}  // namespace preview

class LauncherUi {
 public:
  // Fonts (with the Chinese or Japanese face the interface language needs, when one is found)
  // and image loaders into `ctx`; the backend's capabilities and platform; the settings with a
  // list filter narrowed by status reset to All; one row per suite app. Sends nothing.
  LauncherUi(tovik_window::Context& ctx, std::unique_ptr<zelvanor_launcher_core::protocol::Backend> backend,
             settings::Settings settings);
  ~LauncherUi();
  LauncherUi(const LauncherUi&) = delete;
  LauncherUi& operator=(const LauncherUi&) = delete;

  // Before the first window: the stored settings replace the ones given at creation (the same
  // filter rule applies).
  void use_stored_settings(settings::Settings settings);
  // Binds the interface to a new window's context: fonts and image loaders again, style and
  // motion re-applied at the next frame; visible toasts and every pending action dropped
  // (queued toasts stay and show in the new window).
  void attach(tovik_window::Context& ctx);

  // One tick, with or without a window: language, backend options, release lists for pinned
  // apps, the first and the automatic checks, re-detection, the backend's events, update
  // notifications, automatic updates, and the host asked to quit for a staged launcher update.
  void logic(tovik_window::Context& ctx, Host& host);
  // One frame of the window: its regions draw and queue, then the queue runs.
  void ui(tovik_window::Context& ctx, Host& host);
  // Before each frame: while reduced motion is on, every wheel step of the move phase becomes a
  // run of small point-unit steps of the same total distance.
  void raw_input(tovik_window::Context& ctx, tovik_window::RawInput& input);
  // The window went into the tray: the first time ever, a notice that the program keeps running.
  void hidden_to_tray(Host& host);
  // A check the user asked for (from the tray): attempts forgotten, a forced check and a
  // detection, and the time of this refresh. Asked while a check runs, the forced check is sent
  // again when it ends.
  void check_now();

  // What the shell asks: the settings to store, whether a job runs, whether a dialog is open, and
  // the updates the tray tooltip counts.
  const settings::Settings& settings() const;
  bool busy() const;
  bool dialog_open() const;
  std::size_t update_count() const;
  // At the end of the program: every download under way (an app's or the launcher's own) is
  // paused, so that its part stays to be resumed.
  void pause_downloads();
  // The language the interface shows: the settings' choice, English for a Chinese or Japanese one
  // without a system font (also what the shell's own messages are shown in).
  i18n::lang::Lang interface_lang() const;

 private:
  friend struct testing::Door;
  friend void preview::open(LauncherUi& ui, const preview::Opening& opening);

  std::unique_ptr<Engine> engine_;
};

}  // namespace zelvanor_launcher_ui::app
