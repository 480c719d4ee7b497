#pragma once
// The gallery's widget and sheet pages.
#include "tovik_window/ui.hpp"

namespace gallery {

// Every widget twice, side by side: German in the first theme, Russian in the other (dark first
// when `dark_first`).
void draw_widgets_page(tovik_window::Context& ctx, tovik_window::Ui& root, bool dark_first);
// The sheets, the title strip's pieces, a card's text column and an open more-actions menu, the
// same way.
void draw_sheets_page(tovik_window::Context& ctx, tovik_window::Ui& root, bool dark_first);

}  // namespace gallery
