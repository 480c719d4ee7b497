#include <algorithm>
#include <cmath>

#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/views.hpp"

namespace zelvanor_launcher_ui::views {

void centered_lines(tovik_ui::Area& area, float line_gap, const zelvanor_launcher_core::catalog::TovikApp& app,
                    const std::function<void(tovik_ui::Area&)>& first_line, const tovik_window::FontId& second_font,
                    const theme::Palette& palette) {
  area.scope(tovik_ui::Flow::TopDown, [&](tovik_ui::Area& column) {
    column.set_item_spacing(0);
    const std::string category(i18n::tr_ctx(i18n::current(), app.id, app.category));
    tovik_window::LayoutJob job = tovik_window::LayoutJob::single(category, second_font, palette.text_muted);
    // The first line takes what the second line and the gap leave of the area's height, its items
    // centred in it; in an area of unbounded height it is as high as what it draws.
    const tovik_ui::Flow flow = column.prefers_right_to_left() ? tovik_ui::Flow::RightToLeft : tovik_ui::Flow::LeftToRight;
    const float second_height = column.ctx().layout(tovik_window::LayoutJob::single("", second_font, palette.text_muted)).size.y;
    const float first_height = column.available_size().y - line_gap - second_height;
    if (std::isfinite(first_height) && first_height > 0 && first_height < 1e5f) {
      column.row(first_height, flow, first_line);
    } else {
      column.scope(flow, first_line);
    }
    column.add_space(line_gap);
    const float width = column.available_size().x;
    if (!std::isnan(width)) job.max_width = std::max(0.0f, width);
    job.max_rows = 1;
    job.break_anywhere = true;
    const tovik_window::Galley g = column.ctx().layout(job);
    const tovik_window::Response r = column.allocate(g.size, tovik_window::Sense::Hover);
    column.painter().galley(r.rect.min, g);
    column.ctx().access_node(tovik_window::AccessNode::of(tovik_window::Role::Label, category, r.rect));
    if (g.elided) tovik_ui::tooltip(column.ctx(), r, category);
  });
}

}  // namespace zelvanor_launcher_ui::views
