// The title bar of the frameless window: the wordmark, the suite label when it fits, the settings
// button and the window buttons, over an area that moves the window and maximizes it on a
// double-click. The outermost band stays free for resizing.
#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "tovik_window/ui.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using tovik_window::AccessNode;
using tovik_window::Response;
using tovik_window::Role;
using tovik_window::Sense;

constexpr Vec2 WORDMARK_BOX{174.56204f, TITLE_BAR_HEIGHT};
constexpr Vec2 WORDMARK{134.56204f, 14};
// The suite label shows only with this much room beside its own width (hairline and gap).
constexpr float SUITE_LABEL_ROOM = 17;

// A cell one point wide with a hairline through its centre, top to bottom.
void hairline_cell(Area& area, const theme::Palette& p) {
  const Rect cell = area.reserve({1, TITLE_BAR_HEIGHT});
  area.painter().rect_filled(cell, p.line);
}

void wordmark(Area& area, const theme::Palette& p) {
  const Rect box = area.reserve(WORDMARK_BOX);
  const Vec2 c = box.center();
  const Rect mark{{c.x - WORDMARK.x / 2, c.y - WORDMARK.y / 2}, {c.x + WORDMARK.x / 2, c.y + WORDMARK.y / 2}};
  if (auto image = area.ctx().try_load_image(icons::wordmark(p.dark), WORDMARK)) {
    area.painter().image(image->texture, mark, image->uv);
  }
  area.ctx().access_node(AccessNode::of(Role::Image, std::string(i18n::t("Zelvanor")), mark));
}

// The square settings button; true when it was clicked.
bool settings_button(Area& area, const theme::Palette& p) {
  const Response r = area.allocate({TITLE_BAR_HEIGHT, TITLE_BAR_HEIGHT}, Sense::Focusable);
  const tovik_window::Painter painter = area.painter();
  if (r.hovered) {
    painter.rect_filled(r.rect, p.inverse);
    area.ctx().set_cursor(tovik_window::CursorIcon::PointingHand);
  }
  painter.rect_filled(Rect{r.rect.min, {r.rect.min.x + 1, r.rect.max.y}}, p.line);
  widgets::paint_glyph(painter, r.rect, widgets::Glyph::Gear, r.hovered ? p.on_inverse : p.text_muted);
  const std::string text(i18n::t("Settings"));
  AccessNode node = AccessNode::of(Role::Button, text, r.rect, r.id);
  node.hovered = r.hovered;
  area.ctx().access_node(std::move(node));
  tovik_ui::tooltip(area.ctx(), r, text);
  return r.clicked;
}

}  // namespace

void title_bar(Actions& out, tovik_ui::Area& area, Host& host, const theme::Palette& p) {
  tovik_window::Context& ctx = area.ctx();
  const bool own_chrome = host.title_bar();
  const Rect bar = area.max_rect();
  area.row(TITLE_BAR_HEIGHT, Flow::LeftToRight, [&](Area& row) {
    row.set_item_spacing(0);
    wordmark(row, p);
    row.scope(Flow::RightToLeft, [&](Area& right) {
      right.set_center_vertically(true);
      right.set_item_spacing(0);
      if (own_chrome) {
        widgets::window_buttons(right, TITLE_BAR_HEIGHT);
        hairline_cell(right, p);
      }
      if (settings_button(right, p)) out.emplace_back(UiAction::Open{Dialog::Settings{}});
      right.scope(Flow::LeftToRight, [&](Area& middle) {
        middle.set_center_vertically(true);
        middle.set_item_spacing(0);
        const std::string_view suite = i18n::t("Tovik App Suite");
        const auto label = widgets::caps(ctx, suite, 11, theme::MONO, 1.65f, p.text_muted);
        if (middle.available_size().x < label->size.x + SUITE_LABEL_ROOM) return;
        hairline_cell(middle, p);
        middle.add_space(16);
        widgets::hud(middle, suite, p.text_muted);
      });
    });
  });
  if (!own_chrome) return;
  // Sensed after the buttons, which so keep the pointer over them (the first item under the
  // pointer takes it); the system moves the window from everywhere else on the bar.
  const float band = widgets::resize_band(ctx);
  const Rect drag{{bar.min.x + band, bar.min.y + band}, {bar.max.x - band, bar.max.y}};
  if (area.ui().window_drag_area(drag, area.id().with("drag")).double_clicked) {
    ctx.send_viewport_command(tovik_window::ViewportCommand::maximized(!ctx.viewport().maximized.value_or(false)));
  }
}

}  // namespace zelvanor_launcher_ui::views
