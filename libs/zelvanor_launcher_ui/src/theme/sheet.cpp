/*
 * Gives one Ui a solid scroll bar and widget fills tinted with an accent colour, and returns the
 * visuals that were in force before the tint.
 */
#include "zelvanor_launcher_ui/sheet.hpp"

#include "tovik_ui/paint.hpp"

namespace zelvanor_launcher_ui::sheet {
using tovik_window::Color32;

tovik_window::Visuals accent_scroll(tovik_window::Ui& ui, Color32 base, bool dark, Color32 accent) {
  tovik_window::Style& style = ui.style_mut();
  tovik_window::ScrollStyle scroll = tovik_window::ScrollStyle::solid();
  scroll.bar_width = 10;
  scroll.handle_min_length = 12;
  scroll.bar_inner_margin = 4;
  scroll.bar_outer_margin = 0;
  style.spacing.scroll = scroll;
  // Copied after the scroll spacing is set and before the colours change, so putting this back
  // undoes the tint but leaves the 10-wide bar in the style.
  tovik_window::Visuals saved = style.visuals;
  style.visuals.extreme_bg_color = tovik_ui::paint::over(base, accent, dark ? 36 : 26);
  Color32 resting = Color32::premultiplied(accent.r, accent.g, accent.b, 255).scaled(0.8f);
  style.visuals.widgets.inactive.bg_fill = resting;
  style.visuals.widgets.inactive.weak_bg_fill = resting;
  style.visuals.widgets.hovered.bg_fill = accent;
  style.visuals.widgets.hovered.weak_bg_fill = accent;
  style.visuals.widgets.active.bg_fill = accent;
  style.visuals.widgets.active.weak_bg_fill = accent;
  return saved;
}

}  // namespace zelvanor_launcher_ui::sheet
