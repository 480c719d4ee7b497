#pragma once
// Small controls of the kit in the style's colours, square corners, outlines inside the edge:
// the check box, the spinner and the image with its accessibility node.
#include <optional>
#include <string_view>

#include "tovik_ui/area.hpp"
#include "tovik_window/image.hpp"

namespace tovik_ui {

struct Toggled {
  Response response;
  bool changed = false;  // the value was flipped in this pass
};

// A box of the style's icon width with `text` after it, at least the style's interactive height;
// a click (or keyboard activation) flips `value`. A non-empty `hover_text` shows as a tooltip.
Toggled checkbox(Area& area, bool& value, std::string_view text, std::string_view hover_text = {});

// A turning arc `size` points square, in `color` (none: the style's text colour); it asks for the
// next frame each time it is drawn.
Response spinner(Area& area, float size = 16, std::optional<tovik_window::Color32> color = std::nullopt);

// The image drawn `size` points large with its tint and background, reported to assistive
// technology as an image named `alt`.
Response image(Area& area, const tovik_window::Image& image, Vec2 size, std::string_view alt);

}  // namespace tovik_ui
