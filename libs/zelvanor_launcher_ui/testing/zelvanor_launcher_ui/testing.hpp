#pragma once
// The set-up door for tests, and only for them (the `zelvanor_launcher_ui_testing` target): the
// interface state behind `LauncherUi` to read, and the interface's own routes into it, one at a
// time: a backend event as the tick handles it, an action as the frame's flush runs it. The
// program and the tools never include it.
#include <cstdint>
#include <string>
#include <utility>

#include "app/engine.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app::testing {

struct Door {
  static const UiState& state(const LauncherUi& ui) { return ui.engine_->state_; }
  // The frame's own bookkeeping (fonts baked, zoom, theme and motion applied), which no event or
  // action sets, is written here and nowhere else; so is a state no run of events leaves, where a
  // test checks a query on it alone (and says so).
  static UiState& state_mut(LauncherUi& ui) { return ui.engine_->state_; }
  // One backend event, handled as the tick handles what the backend's poll returned (without the
  // rest of the tick: no check, detection, notification or automatic update).
  static void handle(LauncherUi& ui, zelvanor_launcher_core::protocol::Event event) {
    bool changed = false;
    ui.engine_->handle(event, changed);
  }
  // The queue the frame hands each region it draws.
  static Actions& pending(LauncherUi& ui) { return ui.engine_->state_.pending; }
  // Queues an action as a region does; the next flush runs it.

  static void queue(LauncherUi& ui, UiAction action) { ui.engine_->state_.pending.push_back(std::move(action)); }
  // Runs one action (and what it sets off) as the flush runs it, leaving the queue as it was.
  static void act(LauncherUi& ui, UiAction action) {
    Actions& pending = ui.engine_->state_.pending;
    Actions kept = std::exchange(pending, {std::move(action)});
    ui.engine_->flush_actions();
    kept.insert(kept.end(), pending.begin(), pending.end());
    pending = std::move(kept);
  }
  static void configure(LauncherUi& ui) { ui.engine_->configure(); }
  static void flush_actions(LauncherUi& ui) { ui.engine_->flush_actions(); }
  static void queue_toast(LauncherUi& ui, std::string text, bool error) { ui.engine_->queue_toast(std::move(text), error); }
  static void trigger_auto_updates(LauncherUi& ui) { ui.engine_->trigger_auto_updates(); }
};

inline const UiState& state(const LauncherUi& ui) { return Door::state(ui); }

}  // namespace zelvanor_launcher_ui::app::testing
