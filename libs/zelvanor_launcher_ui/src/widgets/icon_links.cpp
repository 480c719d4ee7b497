/*
 * Lays out a row of icon buttons for links and hands a clicked address to open_external_link,
 * which decides whether it opens.
 */
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::widgets {

void icon_links(Area& area, float icon_size, const std::vector<IconLink>& links) {
  const theme::Palette& p = theme::palette(area.ctx());
  area.scope([&](Area& row) {
    row.set_item_spacing(2);
    const bool reversed = row.prefers_right_to_left();
    for (std::size_t k = 0; k < links.size(); ++k) {
      // A right-to-left row walks the list backwards: with three links, k = 0 takes index 2.
      const IconLink& link = links[reversed ? links.size() - 1 - k : k];
      const auto mark = icons::social(link.icon);
      // Skipped before any space is taken, so a link without a mark leaves no hole.
      if (!mark) continue;
      const Response r = row.allocate({icon_size + 12, icon_size + 12}, tovik_window::Sense::Focusable);
      // Without a loaded image only the picture is missing; the space, tooltip and click still
      // work.
      if (auto image = row.ctx().try_load_image(*mark, {icon_size, icon_size})) {
        row.painter().image(image->texture, r.rect.shrink(6), image->uv, r.hovered ? p.text_strong : p.text_faint);
      }
      row.ctx().access_node(tovik_window::AccessNode::of(tovik_window::Role::Link, link.label, r.rect));
      tovik_ui::tooltip(row.ctx(), r, link.tooltip);
      if (r.hovered) row.ctx().set_cursor(tovik_window::CursorIcon::PointingHand);
      if (r.clicked) open_external_link(row.ctx(), link.url);
    }
  });
}

}  // namespace zelvanor_launcher_ui::widgets
