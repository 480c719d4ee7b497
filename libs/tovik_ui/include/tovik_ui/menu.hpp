#pragma once
// Menus and lists: popup menus toggled by a button, their items and separators, and selectable
// rows for choice lists (the drop-down selector's among them).
#include <functional>
#include <optional>
#include <string_view>

#include "tovik_ui/area.hpp"
#include "tovik_window/color.hpp"

namespace tovik_ui::menu {

// A plain menu button as wide as the menu and the style's interactive height: its text at the
// left (in `color`, else the style's text colour), filled while hovered. When it acts (a click or
// keyboard activation) it closes the open popup; the caller then does what it stands for.
Response item(Area& area, std::string_view text, std::optional<tovik_window::Color32> color = std::nullopt);

// A one-point line across the area in the style's quiet line colour, with 3 points above and below.
void separator(Area& area);

struct Row {
  bool selected = false;
  float min_height = 0;  // the row is at least the style's interactive height anyway
  bool enabled = true;   // a disabled row is drawn faint and reacts to nothing
  std::optional<tovik_window::Color32> color;  // the text's, when not selected
};

// A row as wide as the area with its text at the left, centred vertically: filled with the
// selection colour (its text in the selection's foreground) when selected, with the hover fill
// when hovered.
Response selectable(Area& area, std::string_view text, const Row& row = {});
// The height of a one-line selectable row in `area` (what a list that draws only the rows in view
// steps by).
float selectable_height(const Area& area, float min_height);

// A popup menu under `button` (over it when there is no room below) that a click of the button
// opens and a second click closes; a click outside it closes it too, as does any `item` inside.
// Its content is at least `min_width` points wide. True while it is shown.
bool popup_menu(Area& area, const Response& button, float min_width, const std::function<void(Area&)>& body);

}  // namespace tovik_ui::menu
