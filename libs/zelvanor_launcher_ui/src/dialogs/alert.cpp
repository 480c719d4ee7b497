// One feed alert: its title, its text in a scroll area, "OK" and, with a link, "Open link".
#include <algorithm>

#include "dialogs_internal.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::dialogs {

// Only a click on "OK" makes this return true; opening the link leaves the alert up.
bool alert_popup(const UiState&, Area& area, const zelvanor_launcher_core::feed::Notice& alert,
                 const theme::Palette& palette) {
  Context& ctx = area.ctx();
  area.set_width(dialog_width(ctx, 440));
  tovik_ui::label(area, tovik_window::LayoutJob::single(alert.title, tovik_window::FontId{18, std::string(theme::SEMIBOLD)},
                                                        palette.text_strong),
                  true);
  area.add_space(6);
  tovik_ui::popup::Scroll scroll;
  // Caps the text at half the screen height, so a long body scrolls instead of pushing the buttons
  // down.
  scroll.max_height = ctx.screen_rect().height() / 2;
  tovik_ui::popup::scroll_area(area, tovik_window::Id::of("zelvanor-alert-body"), scroll,
                               [&](Area& inner) { paragraph(inner, alert.body, palette.text_muted); });
  area.add_space(14);
  bool dismissed = false;
  // The row fills from the right, so "OK", added first, stands at the right end and "Open link" to
  // its left. The callback sets `dismissed` by reference, and the return below relies on it having
  // run.
  area.row(area.style().spacing.interact_size.y, tovik_ui::Flow::RightToLeft, [&](Area& row) {
    dismissed = widgets::button(row, i18n::t("OK"), widgets::ButtonKind::Primary, 90).clicked;
    if (alert.link) {
      const auto r = widgets::button(row, i18n::t("Open link"), widgets::ButtonKind::Secondary, 110);
      // The tooltip shows the link's target before it is clicked.
      tovik_ui::tooltip(ctx, r, *alert.link);
      if (r.clicked) widgets::open_external_link(ctx, *alert.link);
    }
  });
  return dismissed;
}

}  // namespace zelvanor_launcher_ui::dialogs
