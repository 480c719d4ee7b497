#pragma once
// The modal layer: a backdrop over the whole content area that takes every click meant for what
// lies under it, and a frame centred in front of it, as large as its body lays out. Both are
// floating areas in front of the window's regions (popups opened from the body come in front of
// them), so the toolkit's own modal popup, which cannot tell a click outside it, is not used.
//
// The frame's size is measured from what its body used in the pass before; on its first pass (and
// in a font frame, when remembered sizes are stale) the frame is drawn out of sight and a repaint
// is asked for. Everything is kept in the context's
// temporary memory under the modal's id, which also seeds the ids of the widgets in the body, so
// two modals of one kind made with different keys keep their state apart.
#include <functional>
#include <string_view>

#include "tovik_ui/area.hpp"
#include "tovik_ui/popup.hpp"

namespace tovik_ui::modal {

// Black at alpha 100 of 255.
inline constexpr tovik_window::Color32 BACKDROP = tovik_window::Color32::premultiplied(0, 0, 0, 100);

// The id of a modal made from a word (its kind) and a key (what it is about) under a base no
// other id uses.
Id id(std::string_view word, std::string_view key);

// The frame of a dialog in the style's colours: the window fill, the window stroke, the window
// shadow, square corners and `margin` points inside on every side.
popup::Frame dialog_frame(const Style& style, float margin);

struct Shown {
  Id id;
  Rect frame;                     // where the frame was drawn in this pass
  bool backdrop_clicked = false;  // a primary click (press and release) on the backdrop
  bool topmost = true;            // no other modal lay in front of this one in the pass before
  bool popup_was_open = false;    // a popup of the toolkit was open when the modal began its pass
};

// Draws the backdrop and the frame with `body` inside the frame's margin. The body's area spans
// what the content area leaves inside the margins; a body that wants a width sets it
// (`Area::set_width`), else the frame is as wide as what the body placed.
Shown show(Context& ctx, Id id, const popup::Frame& frame, const std::function<void(Area&)>& body);

// Whether Escape was pressed in this pass with no modifier held, while `shown` is the topmost
// modal and no popup was open when it began; the press is then consumed, so nothing after the
// modal sees it. Ask only when the caller's earlier close rules did not already apply.
bool take_escape(Context& ctx, const Shown& shown);

}  // namespace tovik_ui::modal
