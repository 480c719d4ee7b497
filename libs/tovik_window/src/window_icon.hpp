#pragma once
// The window icon at a size the window system can take.
#include "tovik_window/image.hpp"

namespace tovik_window {

// X11 carries the icon in one property request: without the big-requests extension (which not
// every connection has) that is at most 65,535 words, so 256 x 256 pixels (65,538 with the size)
// come out as an empty property. Larger icons are shrunk to this side.
inline constexpr int X11_ICON_SIDE = 128;

// `image` shrunk by the smallest whole factor that brings both sides to `max_side` or less,
// each pixel the alpha-weighted mean of its block; unchanged when it fits.
ColorImage shrink_icon(const ColorImage& image, int max_side);

}  // namespace tovik_window
