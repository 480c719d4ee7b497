/*
 * Paints filled and outlined boxes, leaving out a fully transparent fill or an outline without
 * width, and blends two colours.
 */
#include "tovik_ui/paint.hpp"

#include <cmath>

namespace tovik_ui::paint {
using tovik_window::Color32;

void boxed(const tovik_window::Painter& painter, tovik_window::Rect rect, Color32 fill,
           std::optional<tovik_window::Stroke> outline) {
  if (fill.a != 0) painter.rect_filled(rect, fill);
  if (outline && outline->width > 0) painter.rect_stroke(rect, outline->width, outline->color);
}

void state_box(const tovik_window::Painter& painter, tovik_window::Rect rect, const tovik_window::WidgetVisuals& state) {
  boxed(painter, rect.expand(state.expansion), state.bg_fill, state.bg_stroke);
}

// Here k is the weight of top from 0 to 255 and is not clamped; top's own alpha is not read, so
// top counts as opaque. With k = 128, channels 100 and 200 give 50 + 100 = 150.
Color32 over(Color32 base, Color32 top, int k) {
  auto mix = [k](std::uint8_t b, std::uint8_t t) {
    long v = std::lround(b * (255.0 - k) / 255.0) + std::lround(t * double(k) / 255.0);
    return std::uint8_t(v > 255 ? 255 : v);
  };
  long alpha = std::lround(base.a * (255.0 - k) / 255.0) + k;
  return Color32::premultiplied(mix(base.r, top.r), mix(base.g, top.g), mix(base.b, top.b),
                                std::uint8_t(alpha > 255 ? 255 : alpha));
}

}  // namespace tovik_ui::paint
