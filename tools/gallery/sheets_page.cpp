// The gallery's sheet page: the title strip's wordmark and gear, a dialog header (hero) over two
// columns of panels, a card's text column, and a more-actions menu left open, side by side in
// both themes with German and Russian text.
#include "widgets_page.hpp"

#include <cmath>
#include <string>

#include "tovik_ui/menu.hpp"
#include "tovik_ui/paint.hpp"
#include "tovik_ui/popup.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/settings_dialog.hpp"
#include "zelvanor_launcher_ui/sheet.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace gallery {
namespace {

using namespace tovik_window;
using tovik_ui::Area;
using tovik_ui::Flow;
namespace core = zelvanor_launcher_core;
namespace ui = zelvanor_launcher_ui;
namespace widgets = zelvanor_launcher_ui::widgets;
using ui::i18n::t;

// Draws one half of the page from top to bottom. Colours and texts are read as they stand at the
// call, so draw_sides has to set theme and language first. open_menu also picks the sample card,
// so the two halves show different apps.
void page(Area& a, bool open_menu) {
  Context& ctx = a.ctx();
  const ui::theme::Palette& p = ui::theme::palette(ctx);

  // The title strip: wordmark box, hairline, suite label, gear.
  a.row(48, Flow::LeftToRight, [&](Area& bar) {
    // With no spacing between items, offsets are just the widths reserved: the hairline starts at
    // 174.56 and the label at 174.56 + 1 + 16 = 191.56.
    bar.set_item_spacing(0);
    const Rect box = bar.reserve({174.56204f, 48});
    // The picture is asked for at about four times its drawn size. Centred in the box, it leaves
    // 20 on the left and right and 17 above and below. The box is reserved beforehand, so a
    // picture that fails to load doesn't shift the label.
    if (auto img = ctx.try_load_image(ui::icons::wordmark(p.dark), {538, 56})) {
      bar.painter().image(img->texture, Rect::from_min_size(box.center() - Vec2{134.56204f, 14} * 0.5f, {134.56204f, 14}));
    }
    const Rect hair = bar.reserve({1, 48});
    bar.painter().rect_filled(hair, p.line);
    bar.add_space(16);
    widgets::hud(bar, t("Tovik App Suite"), p.text_muted);
    bar.scope(Flow::RightToLeft, [&](Area& end) {
      end.set_center_vertically(true);
      widgets::glyph_button(end, widgets::Glyph::Gear, t("Settings"));
    });
  });
  a.add_space(8);

  // A dialog header: the hero row in its accent band, then two columns of panels.
  a.fixed({a.available_size().x, 18 + 44 + 18}, Flow::TopDown, [&](Area& band) {
    const Rect r = band.max_rect();
    band.painter().rect_filled(r, tovik_ui::paint::over(p.bg, p.accent, p.dark ? 23 : 18));
    // The band is 80 high; taking 18 off the top and bottom leaves 44 for the hero row.
    Area padded(band.ui(), Rect{{r.min.x + 24, r.min.y + 18}, {r.max.x - 24, r.max.y - 18}}, Flow::TopDown, "hero");
    ui::sheet::hero(padded, ui::icons::brand_mark(), t("Settings"), p.text_strong,
                    "Zelvanor Launcher " + std::string(core::build_info::VERSION), p.text_faint);
  });
  a.add_space(14);
  // Rounding down keeps both columns and the gap within the width: at 531, (531 - 32) * 0.5 =
  // 249.5 becomes 249, and 249 + 32 + 249 = 530.
  const float column = std::floor((a.available_size().x - 32) * 0.5f);
  ui::sheet::columns(
      a, 32, column,
      [&](Area& left) {
        ui::sheet::panel_with_heading(left, t("Language"), p.text_faint, [&](Area& body, Id) {
          ui::settings_dialog::row(body, t("Language"), 110, [&](Area& control, Id) {
            widgets::button(control, "Deutsch", widgets::ButtonKind::Secondary, 110);
          });
        });
      },
      [&](Area& right) {
        ui::sheet::panel(right, t("Community"), p.text_faint, [&](Area& body) {
          widgets::button(body, t("Join the Discord"), widgets::ButtonKind::Primary);
          ui::settings_dialog::note(body, t("No notes were published with this release."));
        });
      });
  a.add_space(14);
  ui::sheet::panel(a, t("Appearance"), p.text_faint, [&](Area& body) {
    // A local made anew at each call, so the marked cell follows this half's theme and no click is
    // carried into the next frame.
    ui::theme::ThemeChoice choice = p.dark ? ui::theme::ThemeChoice::Dark : ui::theme::ThemeChoice::Light;
    body.row(34, Flow::LeftToRight, [&](Area& row) { widgets::cells_apart(row, p, choice, widgets::theme_cells()); });
  });
  a.add_space(20);

  // A card's header: the picture, then the two-line text column, and the more-actions button.
  const auto& app = *core::catalog::TovikApp::by_id(open_menu ? "benlo" : "castren");
  const FontId tagline{13.5f, std::string(ui::theme::MEDIUM)};
  // Measured with the same 22 and tagline font that the lines below are drawn with; change them
  // together, or the column's height no longer fits its text.
  const float lines = ui::views::lines_height(ctx, {22, std::string(ui::theme::DISPLAY)}, tagline);
  a.row(44, Flow::LeftToRight, [&](Area& card) {
    card.set_item_spacing(0);
    // The square is reserved only if the picture loads; otherwise the text column starts at 6
    // instead of 44 + 6 = 50.
    if (auto img = ui::icons::app_image(ctx, app.id, true)) {
      card.painter().image(img->texture, card.reserve({44, 44}));
    }
    card.add_space(6);
    card.fixed({260, lines}, Flow::TopDown, [&](Area& text) {
      ui::views::centered_lines(
          text, 4, app,
          [&](Area& first) {
            widgets::wordmark_in(first, app, 22, true);
            first.add_space(8);
            widgets::badge(first, ui::i18n::fmt(t("by {name}"), {{"name", app.publisher_name()}}), p.accent_text);
          },
          tagline, p);
    });
    card.scope(Flow::RightToLeft, [&](Area& end) {
      end.set_center_vertically(true);
      const std::string label = ui::i18n::fmt(t("More actions for {name}"), {{"name", app.name}});
      const Response button = widgets::more_menu(end, label, [&](Area& menu) {
        tovik_ui::menu::item(menu, t("Choose version"));
        tovik_ui::menu::item(menu, t("Release notes"));
        tovik_ui::menu::item(menu, t("Open"));
        tovik_ui::menu::separator(menu);
        tovik_ui::menu::item(menu, t("Uninstall…"), p.bad);
      });
      // Left open on the first side once, to show the menu in the picture.
      const Id key = Id::of("gallery::menu-opened");
      // The flag in the context's temporary store makes this run once. Opening on each frame would
      // bring the menu back after a user closes it.
      if (open_menu && !ctx.temp_get<bool>(key)) {
        ctx.temp_insert(key, true);
        tovik_ui::popup::open(ctx, widgets::more_menu_popup(button.id));
        // more_menu has already run in this frame, so the opened menu needs another one to appear.
        ctx.request_repaint();
      }
    });
  });
}

}  // namespace

void draw_sheets_page(Context& ctx, Ui& root, bool dark_first) {
  draw_sides(ctx, root, dark_first, "sheets", [](Area& area, bool first) { page(area, first); });
}

}  // namespace gallery
