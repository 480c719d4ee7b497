#pragma once
// The parts of the settings dialog that read the interface state or queue: the dialog's frame, its
// columns and the pages that do.
#include <optional>
#include <string>

#include "app/ui_state.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/settings_dialog.hpp"

namespace zelvanor_launcher_ui::settings_dialog {

using app::Actions;
using app::UiState;

// One frame of the dialog's body; true when "Done" was pressed. "Quit Zelvanor Launcher" (only
// where the backend can install) asks the host to end the program at once.
bool dialog(const UiState& ui, Actions& out, Area& area, Host& host);
// The two columns' pages, top to bottom: language, updates, appearance on the left; the install
// folder, the package formats, running in the background and the community links on the right.
void left_column(const UiState& ui, Actions& out, settings::Settings& draft, Area& area, Host& host);
void right_column(const UiState& ui, Actions& out, settings::Settings& draft, Area& area, Host& host);

// Check interval, automatic installs (ticking it starts the due ones at once), notifications,
// pre-releases, the launcher's version choice and, for a pinned launcher, its download link.
void updates_page(const UiState& ui, Actions& out, settings::Settings& draft, Area& area);

// The folder every app with a found release would get from the system for a fresh install, when
// they all agree; none when one has none, two differ, or no app qualifies.
std::optional<std::string> shared_default_folder(const UiState& ui, Host& host);
void install_page(const UiState& ui, settings::Settings& draft, Area& area, Host& host);

// The tray and desktop choices, and the login item (a failure is an error toast; the box shows
// the host's state again on the next frame).
void background_page(Actions& out, settings::Settings& draft, Area& area, Host& host);

}  // namespace zelvanor_launcher_ui::settings_dialog
