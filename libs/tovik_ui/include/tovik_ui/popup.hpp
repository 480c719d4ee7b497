#pragma once
// Floating areas above the window's content, the memory of which popup is open, and scroll
// areas. One popup is open at a time per context; everything is kept in the context's
// temporary memory, so a new context starts with every popup closed.
#include <functional>
#include <limits>
#include <optional>

#include "tovik_ui/area.hpp"

namespace tovik_ui::popup {

bool is_open(Context& ctx, Id popup);
// Whether any popup is open.
bool any_open(Context& ctx);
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
// margin. The shadow is drawn whole around the area; the body is clipped to the area. While its
// height settles to its content's it asks for the next frame. Returns the area's rectangle.
Rect show_area(Context& ctx, Id id, Vec2 pos, float width, float first_height, const Frame& frame,
               const std::function<void(Area&)>& body);
// The same at `size` (frame included), for a caller that knows its content's height already.
Rect show_area_sized(Context& ctx, Id id, Vec2 pos, Vec2 size, const Frame& frame,
                     const std::function<void(Area&)>& body);

// How a scroll area takes its height and which ways it scrolls.
struct Scroll {
  // At most this high, shrinking to fit its content.
  float max_height = std::numeric_limits<float>::infinity();
  // Takes all the height left in the area whatever its content (`max_height` is then ignored).
  bool fill = false;
  // Also scrolls sideways when the content is wider than the area (a bar appears under it).
  bool sideways = false;
};

// A scroll area as wide as the area's available width; the mouse wheel scrolls it while the
// pointer is over it (sideways with the horizontal wheel or Shift). The content is laid out top
// to bottom in an area as wide as what is visible; content placed wider than that scrolls sideways
// when `Scroll::sideways` is set and is cut off otherwise. Everything drawn is clipped to the
// visible part. The scroll position is kept under `id` in the context's memory and comes back
// when the area is shown again.
void scroll_area(Area& area, Id id, const Scroll& scroll, const std::function<void(Area&)>& body);
void scroll_area(Area& area, Id id, float max_height, const std::function<void(Area&)>& body);
// The size of the content of the scroll area `id` as last shown, all of it (none before it was shown).
std::optional<Vec2> scroll_content(Context& ctx, Id id);
// The scroll position of the area `id` as last shown (0, 0 when never shown).
Vec2 scroll_offset(Context& ctx, Id id);
// Scrolls the area `id` to `offset` when it is next shown.
void scroll_to(Context& ctx, Id id, Vec2 offset);

}  // namespace tovik_ui::popup

namespace tovik_ui::popup {

// Whether keyboard focus is inside the area's floating window.
bool has_focus(Context& ctx, Id area);

}  // namespace tovik_ui::popup
