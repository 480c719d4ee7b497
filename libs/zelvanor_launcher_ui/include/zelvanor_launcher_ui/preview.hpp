#pragma once
// The window preview's one way past the door: the dialog a scenario opens over the window once its
// first events are in, as the tick or a view would open it. The program never includes it.
#include <cstdint>
#include <string>

#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app::preview {

enum class DialogKind : std::uint8_t { Notes, Uninstall, Install, Versions, Settings, LauncherUpdate };

struct Opening {
  DialogKind kind = DialogKind::Settings;
  std::string app;     // none for the settings and the launcher update
  std::string folder;  // the install dialog's folder field
};

// Opens the dialog over any open one (the next frame shows it); the launcher update offers the
// release the backend reported, and opens nothing without one.
void open(LauncherUi& ui, const Opening& opening);

}  // namespace zelvanor_launcher_ui::app::preview
