#pragma once
// The gallery's widget and sheet pages.
#include <functional>
#include <string_view>

#include "tovik_ui/area.hpp"
#include "tovik_window/ui.hpp"

namespace gallery {

// Every widget twice, side by side: German in the first theme, Russian in the other (dark first
// when `dark_first`).
void draw_widgets_page(tovik_window::Context& ctx, tovik_window::Ui& root, bool dark_first);
// The sheets, the title strip's pieces, a card's text column and an open more-actions menu, the
// same way.
// The page's two halves side by side: dark and light (`dark_first` says which comes first), German
// on the left and Russian on the right, each drawn by `side_body` into an area of its own.
void draw_sides(tovik_window::Context& ctx, tovik_window::Ui& root, bool dark_first, std::string_view salt,
                const std::function<void(tovik_ui::Area&, bool first)>& side_body);
void draw_sheets_page(tovik_window::Context& ctx, tovik_window::Ui& root, bool dark_first);

}  // namespace gallery
