#pragma once
// The banner above the page while a newer launcher is known: update and restart (or download),
// "What's new" and Dismiss; during the launcher's own update job its progress, with a cancel
// glyph while the job waits for the installer.
#include "tovik_ui/area.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::views {

// Drawn only while `launcher_release` is set and no dialog is open; takes no room otherwise.
// True when it drew (the frame leaves its 14-point gap after it then).
bool launcher_update_banner(const app::UiState& s, app::Actions& out, tovik_ui::Area& area);
// The right-hand part of the banner row, in a right-to-left area.
void banner_actions(const app::UiState& s, app::Actions& out, tovik_ui::Area& area, const zelvanor_launcher_core::release::Release& release);

}  // namespace zelvanor_launcher_ui::views
