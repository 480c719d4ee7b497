#pragma once
// The set-up door for tests, and only for them: the interface state to arrange (what a run would
// have reached) and the interface's own operations, one at a time. The program never includes it.
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app::testing {

struct Door {
  static UiState& state(LauncherUi& ui) { return ui.state_; }
  static void configure(LauncherUi& ui) { ui.configure(); }
  static void request_versions(LauncherUi& ui, std::string_view app) { ui.request_versions(app); }
  static void flush_actions(LauncherUi& ui) { ui.flush_actions(); }
  static void queue_toast(LauncherUi& ui, std::string text, bool error) { ui.queue_toast(std::move(text), error); }
  static void trigger_auto_updates(LauncherUi& ui) { ui.trigger_auto_updates(); }
  static void begin_frame(LauncherUi& ui, std::uint64_t frame) { ui.begin_frame(frame); }
};

inline UiState& state(LauncherUi& ui) { return Door::state(ui); }

}  // namespace zelvanor_launcher_ui::app::testing
