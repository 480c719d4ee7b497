#pragma once
// Pieces of the main window's toolbar.
#include "tovik_ui/area.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::bar {

// Two joined 34-point cells, cards left of table; a click sets the view at once.
void view_toggle(tovik_ui::Area& area, settings::ViewMode& view);

}  // namespace zelvanor_launcher_ui::bar
