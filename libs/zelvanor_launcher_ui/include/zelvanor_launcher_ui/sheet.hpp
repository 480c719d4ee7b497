#pragma once
// Dialog sheet pieces; here the accent-coloured scroll bars of the dialog bodies.
#include "tovik_window/ui.hpp"

namespace zelvanor_launcher_ui::sheet {

// Gives the region solid scroll bars on a track of `accent` laid over `base` (stronger when
// `dark`) with an accent-coloured handle, and returns the visuals that were in force before, for
// the scroll area's content to put back.
tovik_window::Visuals accent_scroll(tovik_window::Ui& ui, tovik_window::Color32 base, bool dark,
                                    tovik_window::Color32 accent);

}  // namespace zelvanor_launcher_ui::sheet
