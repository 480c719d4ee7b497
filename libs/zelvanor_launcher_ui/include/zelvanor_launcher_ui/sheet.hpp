#pragma once
// Dialog sheet pieces: the header row of a dialog, framed panels with a title, two columns side
// by side, and the accent-coloured scroll bars of the dialog bodies.
#include <functional>
#include <optional>
#include <string_view>

#include "tovik_ui/area.hpp"
#include "tovik_window/image.hpp"
#include "tovik_window/ui.hpp"

namespace zelvanor_launcher_ui::sheet {

using tovik_ui::Area;
using tovik_window::Color32;
using tovik_window::Id;

// One row as wide as the area: the picture at 44 by 44 points and 6 points of space when given;
// a column holding the heading (`widgets::heading`, 26 points) and, 4 points under it when not
// empty, the line in the hud style; then `extra` (when given) at the right end. The row is as
// high as the taller of the picture and the column, each centred in it.
void hero(Area& area, const std::optional<tovik_window::ImageSource>& picture, std::string_view heading,
          Color32 heading_color, std::string_view line, Color32 line_color,
          const std::function<void(Area&)>& extra = {});

// A frame as wide as the area with a 1-point `Palette.line` outline, no fill and square corners,
// inner margins 14 left and right and 12 top and bottom, as high as its content: the title in the
// hud style, 8 points of space, then the body top to bottom. Gives the frame's rectangle.
tovik_window::Rect panel(Area& area, std::string_view title, Color32 title_color,
                         const std::function<void(Area&)>& body);
// The same, and the title names the body's main control for assistive technology: the body is
// handed the title's id to link its control itself; when it links none, the first control it
// draws is linked.
tovik_window::Rect panel_with_heading(Area& area, std::string_view title, Color32 title_color,
                                      const std::function<void(Area&, Id title_id)>& body);

// Two bodies side by side, each `column_width` wide and laid out top to bottom, `gap` apart,
// tops aligned; the area takes the taller of the two.
void columns(Area& area, float gap, float column_width, const std::function<void(Area&)>& left,
             const std::function<void(Area&)>& right);

// Gives the region solid scroll bars on a track of `accent` laid over `base` (stronger when
// `dark`) with an accent-coloured handle, and returns the visuals that were in force before, for
// the scroll area's content to put back.
tovik_window::Visuals accent_scroll(tovik_window::Ui& ui, Color32 base, bool dark, Color32 accent);

}  // namespace zelvanor_launcher_ui::sheet
