/*
 * Chooses a button label that fits a given width and computes the height of two stacked text
 * lines, both by measuring through the window context.
 */
#include <algorithm>

#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {

std::string_view fitted(tovik_window::Context& ctx, std::string_view text, const std::vector<std::string_view>& alternatives,
                        float available) {
  const auto fits = [&](std::string_view s) {
    // A label measuring 100 needs 132 available, because 32 is added to its width.
    return available >= std::max(widgets::button_label(ctx, s)->size.x + 32, 0.0f);
  };
  if (alternatives.empty() || fits(text)) return text;
  for (std::string_view alt : alternatives) {
    if (fits(alt)) return alt;
  }
  // When nothing fits, the last alternative is returned anyway, so callers should put their
  // shortest one last.
  return alternatives.back();
}

float lines_height(tovik_window::Context& ctx, const tovik_window::FontId& a, const tovik_window::FontId& b) {
  const float ha = ctx.layout(tovik_window::LayoutJob::single("", a, tovik_window::Color32::white())).size.y;
  const float hb = ctx.layout(tovik_window::LayoutJob::single("", b, tovik_window::Color32::white())).size.y;
  return std::max(0.0f, ha + 4 + hb);
}

}  // namespace zelvanor_launcher_ui::views
