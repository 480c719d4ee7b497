#pragma once
// The interface behind its door: one per process, created before the first window and kept while
// only the tray icon is left, driven on the window thread only.
//
// Views and dialogs never change the state while they draw: they push `UiAction`s onto `pending`
// (a send, a launch, a check, a toast, a settings change, a dialog opened or closed...), and
// `flush_actions` runs the queue once at the end of the frame. Only the tick and the automatic
// updates send directly, so both also work without a window.
//
// Sources by role: state.cpp (creation, attach, small queries), tick.cpp (the tick and its
// events), actions.cpp (the action queue and toasts), auto_update.cpp, order.cpp (filter and
// order of the list), wheel.cpp (the wheel rewrite), frame.cpp (the frame and the dialog host's
// place in it), launcher_ui.cpp (the door); the regions it draws are in views/ (regions.hpp) and
// the dialog host in dialogs/.
#include <memory>
#include <string_view>
#include <vector>

#include "app/ui_state.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/input.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app {

using tovik_window::Context;
using zelvanor_launcher_core::protocol::Backend;

// What the door (`LauncherUi`) drives: the state, the backend and the interface's own operations.
class Engine {
 public:
  // Fonts (with the Chinese or Japanese face the interface language needs, when one is found)
  // and image loaders into `ctx`; the backend's capabilities and platform; the settings with a
  // list filter narrowed by status reset to All; one row per suite app. Sends nothing.
  Engine(Context& ctx, std::unique_ptr<Backend> backend, settings::Settings settings);

  // Before the first window: the stored settings replace the ones given at creation (the same
  // filter rule applies).
  void use_stored_settings(settings::Settings settings);
  // Binds the interface to a new window's context: fonts and image loaders again, style and
  // motion re-applied at the next frame; visible toasts and every pending action dropped
  // (queued toasts stay and show in the new window).
  void attach(Context& ctx);

  // One tick, with or without a window: language, backend options, release lists for pinned
  // apps, the first and the automatic checks, re-detection, the backend's events, update
  // notifications, automatic updates, and the host asked to quit for a staged launcher update.
  void logic(Context& ctx, Host& host);
  // One frame of the window: its regions draw and queue, then the queue runs.
  void ui(Context& ctx, Host& host);
  // Before each frame: while reduced motion is on, every wheel step of the move phase becomes a
  // run of small point-unit steps of the same total distance.
  void raw_input(Context& ctx, tovik_window::RawInput& input);
  // The window went into the tray: the first time ever, a notice that the program keeps running.
  void hidden_to_tray(Host& host);
  // A check the user asked for (from the tray): attempts forgotten, a forced check and a
  // detection, and the time of this refresh. Asked while a check runs, the forced check is sent
  // again when it ends.
  void check_now();
  // Opens a dialog over any open one, as the tick does (the next frame shows it).
  void show_dialog(Dialog dialog);

  // What the shell asks: the settings to store, whether a job runs, whether a dialog is open, and
  // the updates the tray tooltip counts.
  const settings::Settings& settings() const { return state_.settings; }
  bool busy() const { return state_.busy(); }
  bool dialog_open() const { return state_.dialog.has_value(); }
  std::size_t update_count() const { return state_.update_count(); }
  // At the end of the program: every download under way (an app's or the launcher's own) is
  // paused, so that its part stays to be resumed.
  void pause_downloads();
  // The language the interface shows: the settings' choice, English for a Chinese or Japanese one
  // without a system font (also what the shell's own messages are shown in).
  i18n::lang::Lang interface_lang() const;

 private:
  friend struct testing::Door;
  friend class LauncherUi;
  friend void preview::open(LauncherUi& ui, const preview::Opening& opening);

  void install(Context& ctx);
  // Sends the backend options when they differ from the ones sent last.
  void configure();
  // Asks once for an app's release list (queued; sent by the next frame), or into `into`.
  void request_versions(std::string_view app);
  void request_versions(std::string_view app, Actions& into);
  // Runs and empties `pending`, the one place where what a frame queued changes the state (a
  // frame draws its regions once, so each action it queued runs). True when what the window shows
  // changed (a dialog, the settings, the search...), which the next frame draws.
  bool flush_actions();
  // Runs one action; what it sets off in turn goes into `follow`, run by the same run of the queue.
  void run(const UiAction& action, Actions& follow);
  // Puts the remembered track back (when it differs from the current one): the backend is
  // reconfigured at once and a forced check follows.
  void restore_track(Actions& follow);
  // Queues a toast for the next frame (the oldest queued one goes beyond four).
  void queue_toast(std::string text, bool error);
  // Installs apps with an update, then the launcher, each (app, version) once per run.
  void trigger_auto_updates();
  // Sends the installs of the automatic updates; returns the app ids it sent for.
  std::vector<std::string> auto_update_apps();
  void notify_updates(Host& host, const std::vector<std::string>& installing);
  void handle(zelvanor_launcher_core::protocol::Event& event, bool& changed);
  void finished(const std::string& app, const Result<std::string>& outcome);
  // The install of `app` failed: the folder its install dialog stored goes, and the app's earlier
  // one comes back (the backend is told at once).
  void put_back_folder(std::string_view app);
  // Queued toasts become visible ones until `clock` + their lifetime (at most four show).
  void show_queued_toasts(double clock);
  // Drops the toasts whose time ran out by `clock`.
  void expire_toasts(double clock);
  // The dialog host's place in the frame: the open dialog's body on a copy stored back before
  // the queue runs.
  void dialogs(Context& ctx, Host& host);
  // Drops expired toasts and draws the rest; a click takes one away.
  void draw_toasts(Context& ctx);

  UiState state_;
  std::unique_ptr<Backend> backend_;
};

}  // namespace zelvanor_launcher_ui::app
