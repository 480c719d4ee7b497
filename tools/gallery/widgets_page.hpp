#pragma once
// The gallery's widget page.
#include "tovik_window/ui.hpp"

namespace gallery {

// Every widget twice, side by side: German in the first theme, Russian in the other (dark first
// when `dark_first`).
void draw_widgets_page(tovik_window::Context& ctx, tovik_window::Ui& root, bool dark_first);

}  // namespace gallery
