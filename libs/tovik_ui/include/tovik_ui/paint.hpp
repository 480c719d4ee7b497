#pragma once
// Painting helpers every widget of the kit shares: square boxes with their outline inside the
// edge, and colour blending on premultiplied colours.
#include <optional>

#include "tovik_window/painter.hpp"
#include "tovik_window/style.hpp"

namespace tovik_ui::paint {

// A filled box (transparent fills are skipped) with an optional outline inside its edge.
void boxed(const tovik_window::Painter& painter, tovik_window::Rect rect, tovik_window::Color32 fill,
           std::optional<tovik_window::Stroke> outline = std::nullopt);
// A box in a widget state's colours: its fill and its border.
void state_box(const tovik_window::Painter& painter, tovik_window::Rect rect, const tovik_window::WidgetVisuals& state);
// `top`'s colour at opacity k/255 laid over `base`: each channel of `base` (alpha included) times
// (255 - k) / 255 plus `top`'s times k / 255, each rounded, capped at 255; alpha base × (255 - k)
// / 255 + k.
tovik_window::Color32 over(tovik_window::Color32 base, tovik_window::Color32 top, int k);

}  // namespace tovik_ui::paint
