#pragma once
// Floating areas above the window's content, the memory of which popup is open, and vertical
// scroll areas. One popup is open at a time per context; everything is kept in the context's
// temporary memory, so a new context starts with every popup closed.
#include <functional>
#include <optional>

#include "tovik_ui/area.hpp"

namespace tovik_ui::popup {

bool is_open(Context& ctx, Id popup);
void open(Context& ctx, Id popup);
// Closes whichever popup is open.
void close(Context& ctx);

// What is remembered of a floating area from its last showing.
struct Shown {
  Rect rect;      // the whole area, frame included
  int frame = 0;  // the pass it was shown in
};
std::optional<Shown> last_shown(Context& ctx, Id area);
// Whether the area was shown in the pass before this one.
bool shown_in_previous_pass(Context& ctx, Id area);
// The number of the current pass.
int pass_number();

// The frame of a floating area: inner margin, fill, border and shadow.
struct Frame {
  float margin = 4;
  tovik_window::Color32 fill;
  tovik_window::Stroke stroke;
  tovik_window::Shadow shadow;
  static Frame popup(const Style& style);  // the menu margin, the window fill and stroke, the popup shadow
};

// Shows the area `id` at `pos`, `width` wide and as high as its content was when last shown (or
// `first_height` the first time), above everything else, drawing `body` inside the frame's
// margin. Returns the area's rectangle.
Rect show_area(Context& ctx, Id id, Vec2 pos, float width, float first_height, const Frame& frame,
               const std::function<void(Area&)>& body);

// A vertical scroll area as wide as the area's available width and at most `max_height` high,
// shrinking to fit its content; the mouse wheel scrolls it while the pointer is over it.
void scroll_area(Area& area, Id id, float max_height, const std::function<void(Area&)>& body);

}  // namespace tovik_ui::popup

namespace tovik_ui::popup {

// Whether keyboard focus is inside the area's floating window.
bool has_focus(Context& ctx, Id area);

}  // namespace tovik_ui::popup
