#pragma once
// The set-up door for tests, and only for them (the `zelvanor_launcher_ui_testing` target): the
// interface state behind `LauncherUi` and the interface's own operations, one at a time. The
// program and the tools never include it.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/engine.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app::testing {

struct Door {
  static UiState& state(LauncherUi& ui) { return ui.engine_->state_; }
  static const UiState& state(const LauncherUi& ui) { return ui.engine_->state_; }
  static void configure(LauncherUi& ui) { ui.engine_->configure(); }
  static void request_versions(LauncherUi& ui, std::string_view app) { ui.engine_->request_versions(app); }
  static void flush_actions(LauncherUi& ui) { ui.engine_->flush_actions(); }
  static void queue_toast(LauncherUi& ui, std::string text, bool error) { ui.engine_->queue_toast(std::move(text), error); }
  static void trigger_auto_updates(LauncherUi& ui) { ui.engine_->trigger_auto_updates(); }
  static void show_dialog(LauncherUi& ui, Dialog dialog) { ui.engine_->show_dialog(std::move(dialog)); }
};

inline UiState& state(LauncherUi& ui) { return Door::state(ui); }
inline const UiState& state(const LauncherUi& ui) { return Door::state(ui); }

}  // namespace zelvanor_launcher_ui::app::testing
