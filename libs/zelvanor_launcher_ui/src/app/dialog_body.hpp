#pragma once
// What a dialog's body draws with, shared by every dialog's alternative of `Dialog` (each declared
// beside its body: dialogs/, versions/, settings_dialog/).
#include <vector>

namespace tovik_ui {
class Area;
}
namespace zelvanor_launcher_ui {
class Host;
}

namespace zelvanor_launcher_ui::app {

struct UiState;
struct UiAction;
// What a frame queues for the flush at its end.
using Actions = std::vector<UiAction>;

// The state (read only), the queue, the area inside the dialog frame and the host. A body draws
// one frame and returns true when its dialog is done; it edits nothing but its own alternative
// (the host's copy of the open dialog).
struct DialogBody {
  const UiState& state;
  Actions& out;
  tovik_ui::Area& area;
  Host& host;
};

namespace dialog {
// Inner margin of every dialog frame but the notes and settings ones (which lay out their own bands).
inline constexpr float MARGIN = 24;
}  // namespace dialog

}  // namespace zelvanor_launcher_ui::app
