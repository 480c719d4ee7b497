/*
 * Draws samples of the interface's controls: one row with a popup menu, and a dialog on the modal
 * layer. Both functions rebuild their widgets through nested callbacks each time they are called
 * and take their colours from the current palette. Only static variables carry typed text and
 * ticks from one call to the next. Clicks on menu rows and buttons lead to no action here, as
 * their results are dropped.
 */
#include "controls_section.hpp"

#include <string>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/modal.hpp"
#include "tovik_ui/paint.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_ui/text_field.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace gallery {
namespace {

using namespace tovik_window;
using tovik_ui::Area;
using tovik_ui::Flow;
namespace ui = zelvanor_launcher_ui;
namespace widgets = zelvanor_launcher_ui::widgets;
using ui::i18n::t;

// The last argument follows the layout direction: the spinner line in the dialog passes false, the
// texts stacked in its body pass true.
Response body_label(Area& a, std::string_view text, Color32 color) {
  return tovik_ui::label(a, LayoutJob::single(std::string(text), a.style().font(TextStyle::Body), color), !a.horizontal());
}

}  // namespace

void controls_section(Area& a, bool open_menu) {
  Context& ctx = a.ctx();
  const ui::theme::Palette& p = ui::theme::palette(ctx);
  a.add_space(4);
  widgets::hud(a, "field · check · spinner · menu", p.text_faint);
  a.row(34, Flow::LeftToRight, [&](Area& row) {
    static std::string folder;  // the gallery's own edit buffer, shared by both sides
    tovik_ui::text_field::TextField field;
    // Derived from the row's id, so the field's identity depends on where the row stands, while
    // the text buffer is one for the whole program.
    field.id = row.id().with("folder");
    field.hint = std::string(t("System default"));
    field.width = 190;
    tovik_ui::text_field::show(row, folder, field);
    // Set afresh on each call, so the sample is drawn ticked again whatever was clicked before.
    bool on = true;
    tovik_ui::checkbox(row, on, t("Notify"));
    tovik_ui::spinner(row, 16, p.text_muted);
    // Claims the square and its clicks first; the border and the dots are then painted by hand
    // into the returned rectangle.
    const Response more = row.allocate({34, 34}, Sense::Click);
    tovik_ui::paint::boxed(row.painter(), more.rect, Color32::transparent(), Stroke{1, p.line});
    const Galley dots = ctx.layout(LayoutJob::single("…", FontId{15, std::string(PROPORTIONAL)}, p.text_muted));
    // Half the text's size is taken off the centre: a 12 by 18 text in the 34 square starts 11
    // from the left and 8 from the top.
    row.painter().galley(more.rect.center() - dots.size * 0.5f, dots);
    // Repeated on each call while open_menu is set, and done before popup_menu runs, so the menu
    // can appear in the same pass.
    if (open_menu) tovik_ui::popup::open(ctx, tovik_ui::combo::popup_id(more.id));
    tovik_ui::menu::popup_menu(row, more, 200, [&](Area& m) {
      tovik_ui::menu::item(m, t("Choose version"));
      tovik_ui::menu::item(m, t("Release notes"));
      tovik_ui::menu::separator(m);
      tovik_ui::menu::item(m, t("Uninstall…"), p.bad);
      tovik_ui::menu::separator(m);
      tovik_ui::menu::Row selected;
      selected.selected = true;
      tovik_ui::menu::selectable(m, t("Latest release"), selected);
      tovik_ui::menu::Row off;
      off.enabled = false;
      tovik_ui::menu::selectable(m, t("Nightly (none published yet)"), off);
    });
  });
}

void draw_dialog(Context& ctx) {
  const ui::theme::Palette& p = ui::theme::palette(ctx);
  const tovik_ui::popup::Frame frame = tovik_ui::modal::dialog_frame(ctx.style(), 24);
  tovik_ui::modal::show(ctx, tovik_ui::modal::id("install", "orvo"), frame, [&](Area& body) {
    body.set_width(440);
    widgets::show(body, widgets::heading("Orvo", 22, p.text_strong));
    widgets::hud(body, t("Install folder"), p.text_faint);
    body.add_space(14);
    // The response is kept because its id names the text field below through labelled_by.
    const Response label = body_label(body, t("Install folder"), p.text);
    static std::string folder;
    tovik_ui::text_field::TextField field;
    field.id = Id::of("gallery-install-folder");
    field.hint = "C:\\Users\\ana\\AppData\\Local\\Programs";
    field.labelled_by = label.id;
    tovik_ui::text_field::show(body, folder, field);
    body_label(body, t("Apps are placed inside this folder."), p.text_muted);
    // Static, unlike the tick in the controls row, so clicks on these two boxes last between
    // frames.
    static bool notify = true;
    static bool prereleases = false;
    tovik_ui::checkbox(body, notify, t("Notify me when an installed app has an update"));
    tovik_ui::checkbox(body, prereleases, t("Include pre-releases (betas and release candidates)"), t("Version"));
    body.scope([&](Area& list) {
      list.set_item_spacing(0);
      // One Row serves both choices: the height carries over, while the selection must be cleared
      // before the disabled row is drawn.
      tovik_ui::menu::Row row;
      row.min_height = 42;
      row.selected = true;
      tovik_ui::menu::selectable(list, t("Latest release"), row);
      row.selected = false;
      row.enabled = false;
      tovik_ui::menu::selectable(list, t("Nightly (none published yet)"), row);
      list.row(42, Flow::LeftToRight, [&](Area& line) {
        line.add_space(12);
        tovik_ui::spinner(line, 16, p.text_muted);
        body_label(line, t("Checking…"), p.text_muted);
      });
    });
    body.add_space(14);
    body.row(34, Flow::LeftToRight, [&](Area& row) {
      widgets::button(row, t("Install"), widgets::ButtonKind::Primary, 100);
      widgets::button(row, t("Cancel"), widgets::ButtonKind::Secondary, 90);
    });
  });
}

}  // namespace gallery
