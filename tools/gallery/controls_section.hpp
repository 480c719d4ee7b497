#pragma once
// The gallery's controls: the text field, check boxes, the spinner and a popup menu as one
// section of the widget page, and a dialog over the whole page on the modal layer.
#include "tovik_ui/area.hpp"

namespace gallery {

// One row: a text field showing its hint, a ticked check box, a spinner and a "…" menu button,
// whose menu (items, a separator, selectable rows) is held open when `open_menu`.
void controls_section(tovik_ui::Area& area, bool open_menu);

// A dialog in the current theme over everything drawn before it: a heading, a labelled text
// field, check boxes, a choice list with a disabled row and a spinner row, and buttons.
void draw_dialog(tovik_window::Context& ctx);

}  // namespace gallery
