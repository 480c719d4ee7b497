// The feed's announcements as cards at the top of the page, three at most; a dismissed one never
// comes back.
#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

constexpr std::size_t SHOWN_NOTICES = 3;
constexpr float MARGIN_X = 14;
constexpr float MARGIN_Y = 10;
constexpr float GAP_AFTER = 8;

}  // namespace

std::vector<Notice> shown_notices(const UiState& s) {
  std::vector<Notice> shown;
  for (const Notice& n : s.notices) {
    if (shown.size() == SHOWN_NOTICES) break;
    if (!s.settings.dismissed_notices.contains(n.id)) shown.push_back(n);
  }
  return shown;
}

void announcements(const UiState& s, Actions& out, tovik_ui::Area& area, const theme::Palette& p) {
  tovik_window::Context& ctx = area.ctx();
  for (const Notice& notice : shown_notices(s)) {
    // The fill goes under the content, whose height is known only once it is laid out: the card
    // is painted at the height of its last pass, and a change asks for one more frame.
    const tovik_window::Id key = tovik_window::Id::of("notice-card").with(notice.id);
    const float last_height = ctx.temp_get<float>(key).value_or(34 + 2 * MARGIN_Y);
    area.scope(Flow::TopDown, [&](Area& outer) {
      const Rect rest = outer.max_rect();
      const tovik_window::Painter painter = outer.painter();
      const Rect guess{rest.min, {rest.max.x, rest.min.y + last_height}};
      painter.rect_filled(guess, p.bg_alt);
      painter.rect_stroke(guess, 1, p.line);
      const Rect inner{{rest.min.x + MARGIN_X, rest.min.y + MARGIN_Y}, {rest.max.x - MARGIN_X, rest.max.y}};
      float bottom = inner.min.y;
      outer.ui().child(inner, [&](tovik_window::Ui& ui) {
        Area content(ui, inner, Flow::TopDown, "notice");
        // At least one interaction high, and as high as the wrapped body.
        content.row_at_least(content.style().spacing.interact_size.y, Flow::RightToLeft, [&](Area& row) {
          if (widgets::glyph_button(row, widgets::Glyph::Cross, i18n::t("Dismiss")).clicked) {
            out.emplace_back(UiAction::Change{SettingsChange::DismissNotice{notice.id}});
          }
          if (notice.link) widgets::hud_link(row, i18n::t("Learn more"), *notice.link);
          row.scope(Flow::TopDown, [&](Area& text) {
            text.set_item_spacing(2);
            if (!notice.title.empty()) {
              tovik_ui::label(text, tovik_window::LayoutJob::single(
                                        notice.title, tovik_window::FontId{14, std::string(theme::SEMIBOLD)}, p.text_strong));
            }
            if (!notice.body.empty()) {
              tovik_ui::label(text, tovik_window::LayoutJob::single(notice.body, tovik_window::FontId{}, p.text_muted),
                              true);
            }
          });
        });
        bottom = std::max(bottom, content.used().max.y);
      });
      const float height = bottom - rest.min.y + MARGIN_Y;
      outer.reserve({rest.width(), height});
      if (height != last_height) {
        ctx.temp_insert(key, height);
        ctx.request_repaint();
      }
    });
    area.add_space(GAP_AFTER);
  }
}

}  // namespace zelvanor_launcher_ui::views
