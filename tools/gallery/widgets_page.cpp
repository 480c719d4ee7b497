// The gallery's widget page: every widget of the kit twice, side by side, once in each theme and
// each in its own language (German and Russian), with one drop-down selector left open.
#include "widgets_page.hpp"

#include "controls_section.hpp"

#include <string>
#include <vector>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/model.hpp"
#include "zelvanor_launcher_ui/notes.hpp"
#include "zelvanor_launcher_ui/settings_dialog.hpp"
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

constexpr std::string_view NOTES =
    "## What's Changed\n"
    "* Faster start by @ana in https://github.com/quenz/zelvanor/pull/41\n"
    "* Fix the ruler in right-to-left pages by @ilya in https://github.com/quenz/zelvanor/pull/42\n"
    "* Print preview keeps the zoom by @ana in https://github.com/quenz/zelvanor/pull/43\n"
    "* New templates by @jo in https://github.com/quenz/zelvanor/pull/44\n"
    "* Spell check for Hungarian by @zs in https://github.com/quenz/zelvanor/pull/45\n"
    "* Smaller installer by @ana in https://github.com/quenz/zelvanor/pull/46\n"
    "* Crash on empty tables by @ilya in https://github.com/quenz/zelvanor/pull/47\n"
    "* Dark title bars by @jo in https://github.com/quenz/zelvanor/pull/48\n"
    "\n"
    "**Full Changelog**: https://github.com/quenz/zelvanor/compare/v1.3.0...v1.4.0\n";

// An app whose installed 1.3.2 is behind its latest release 1.4.0, so the version line has two
// versions to work with. The id has to be in the catalog, as the lookup's result is dereferenced
// at once.
ui::model::AppEntry sample_entry() {
  ui::model::AppEntry e(*core::catalog::TovikApp::by_id("orvo"));
  core::release::Release r;
  r.tag = "v1.4.0";
  r.version = core::version::parse("1.4.0");
  // Seconds since the Unix epoch, at 10:00 UTC: the day stays the same in local time from ten
  // hours behind UTC to thirteen ahead.
  r.published_at = 1741168800;  // 2025-03-05
  e.latest = core::protocol::LatestRelease::Found{r};
  e.installed.emplace();
  e.installed->version = core::version::parse("1.3.2");
  e.detected = true;
  return e;
}

void section(Area& a, std::string_view title) {
  a.add_space(4);
  widgets::hud(a, title, ui::theme::palette(a.ctx()).text_faint);
}

// Draws one half in the theme and language that draw_sides has set; open_combo is true for the
// left half only.
void panel(Area& a, bool open_combo) {
  Context& ctx = a.ctx();
  const ui::theme::Palette& p = ui::theme::palette(ctx);
  widgets::show(a, widgets::heading(t("Update available"), 24, p.text_strong));

  section(a, "buttons · glyphs");
  a.row(34, Flow::LeftToRight, [&](Area& row) {
    widgets::button(row, t("Update available"), widgets::ButtonKind::Primary);
    widgets::button(row, t("Full changelog"), widgets::ButtonKind::Secondary);
    widgets::button(row, t("Close"), widgets::ButtonKind::Danger);
  });
  a.row(34, Flow::LeftToRight, [&](Area& row) {
    // The scope keeps set_enabled(false) to this one button; set on the row itself, it would also
    // switch off the glyph buttons that follow.
    row.scope([](Area& off) {
      off.set_enabled(false);
      widgets::button(off, t("Restore"), widgets::ButtonKind::Secondary, 90);
    });
    widgets::glyph_button(row, widgets::Glyph::Pause, t("Download paused"));
    widgets::glyph_button(row, widgets::Glyph::Cross, t("Close"));
    widgets::glyph_button(row, widgets::Glyph::Sun, t("Light"));
    widgets::glyph_button(row, widgets::Glyph::Gear, t("Settings"));
    widgets::glyph_button(row, widgets::Glyph::Refresh, t("Checking…"));
    row.add_space(8);
    row.scope(Flow::RightToLeft, [](Area& end) { widgets::window_buttons(end, 34); });
  });

  section(a, "badges · status");
  using Status = ui::model::AppStatus;
  for (const auto& statuses : {std::vector{Status::UpToDate, Status::UpdateAvailable, Status::Available},
                               std::vector{Status::Installed, Status::ComingSoon, Status::Checking}}) {
    a.row(22, Flow::LeftToRight, [&](Area& row) {
      for (Status s : statuses) {
        // The status gives a text and a tone; the tone becomes a colour only through this half's
        // palette, so one status can look different in the two themes.
        const auto st = ui::model::status_text(s, true);
        widgets::badge(row, st.text, ui::model::tone_color(st.tone, p));
      }
    });
  }
  const auto entry = sample_entry();
  a.row(20, Flow::LeftToRight, [&](Area& row) {
    widgets::wordmark_in(row, *entry.app, 18, true);
    widgets::hud(row, ui::views::version_line(entry, entry.status(true, core::platform::Platform{}), ui::local_time::cache()),
                 p.text_muted);
  });
  // The time is the distance from 0 to 3 * 86400 seconds, three days, so it doesn't depend on the
  // clock. The page's test looks for this text in German, then expects mark, link, mark and spans
  // in this order, each starting at least 4 after the end of the one before.
  a.row(18, Flow::LeftToRight, [&](Area& row) {
    // Neighbouring hud texts read as one phrase without a mark between them.
    widgets::hud(row, ui::views::ago_text(0, 3 * 86400), p.text_muted);
    widgets::hud(row, "\u00b7", p.text_faint);
    widgets::hud_link(row, t("Full changelog"), "https://github.com/quenz/zelvanor/releases");
    widgets::hud(row, "\u00b7", p.text_faint);
    // The spans are laid out as one line with no gap between them, so the separating mark is part
    // of the first span's text.
    widgets::hud_elided_spans(row,
                              {{std::string(t("Update available")) + " · ", p.warn},
                               {std::string(t("No release published yet")), p.text_muted}},
                              200);
  });

  section(a, "progress");
  a.row(34, Flow::LeftToRight, [&](Area& row) {
    widgets::progress(row, 0.62f, t("Downloading…"), p.accent, 200);
    widgets::progress(row, std::nullopt, t("Reconnecting…"), p.warn, 200);
  });

  section(a, "cells · selector · links");
  // This choice and the view below start afresh at each call, so clicks on their cells don't last.
  ui::theme::ThemeChoice choice = p.dark ? ui::theme::ThemeChoice::Dark : ui::theme::ThemeChoice::Light;
  ui::settings::ViewMode view = ui::settings::ViewMode::Table;
  a.row(34, Flow::LeftToRight, [&](Area& row) {
    widgets::cells_apart(row, p, choice, widgets::theme_cells());
    row.add_space(12);
    ui::views::view_toggle(row, view);
    row.add_space(12);
    widgets::icon_links(row, 13,
                        {{"Website", "Website", "Website", "https://zelvanor.org"},
                         {"GitHub", "GitHub", "GitHub", "https://github.com/quenz/zelvanor"},
                         {"Discord", "Discord", "Discord", zelvanor_launcher_core::addresses::DISCORD_INVITE_URL}});
  });
  ui::settings_dialog::row(a, t("Settings"), 210, [&](Area& control, Id) {
    tovik_ui::combo::ComboBox combo;
    combo.selected_text = tovik_ui::combo::styled(std::string(t("Automatically")));
    combo.width = 210;
    combo.id_salt = 1;
    // Worked out before the box is drawn, because the popup's id comes from it. show has to get
    // the same id, or the popup opened here would not be this box's list.
    const Id button = control.id().with(combo.id_salt);
    // This runs on each frame, so the left half's list is opened again whenever it closes. Coming
    // before show, it lets the list appear in the same frame.
    if (open_combo) tovik_ui::popup::open(ctx, tovik_ui::combo::popup_id(button));
    tovik_ui::combo::show(control, button, combo, [](Area& list) {
      for (std::string_view choice_text : {t("Automatically"), t("Only when I ask")}) {
        const Response r = list.allocate({list.available_size().x, 30}, Sense::Click);
        const ui::theme::Palette& lp = ui::theme::palette(list.ctx());
        // Filled before the text is painted, so that the highlight lies beneath it. Only hovering
        // is read from the response; a click leaves the selected text as it is.
        if (r.hovered) list.painter().rect_filled(r.rect, lp.bg_alt);
        list.painter().text({r.rect.min.x + 8, r.rect.min.y + 7}, choice_text, list.style().font(TextStyle::Body), lp.text);
      }
    });
  });
  ui::settings_dialog::note(a, t("No notes were published with this release."));

  section(a, "release notes");
  ui::notes::show_scaled(a, NOTES, 1.0f);

  // The flag is inverted: the right half, where the list stays closed, passes true.
  controls_section(a, !open_combo);
}

}  // namespace

// Theme preference and language are shared state, so both are saved, switched for each half and
// put back at the end. side_body has to read them while it draws, since the next half changes
// them.
void draw_sides(Context& ctx, Ui& root, bool dark_first, std::string_view salt,
                const std::function<void(tovik_ui::Area&, bool first)>& side_body) {
  const Rect window = root.max_rect();
  // With a window 1120 wide, each half gets (1120 - 16) / 2 = 552, and the right one starts at 552
  // + 16 = 568.
  const float w = (window.width() - 16) / 2;
  const ThemePreference before = ctx.theme_preference();
  const ui::i18n::Lang language = ui::i18n::current();
  for (int side = 0; side < 2; ++side) {
    // With dark_first false, side 0 gives true == false, so light, and side 1 gives false ==
    // false, so dark; with true it is the other way round.
    const bool dark = (side == 0) == dark_first;
    ctx.set_theme_preference(dark ? ThemePreference::Dark : ThemePreference::Light);
    // The language follows the side, not the theme. Both codes have to be known to Lang, as the
    // result is dereferenced at once.
    ui::i18n::set_current(*ui::i18n::Lang::from_code(side == 0 ? "de" : "ru"));
    const Rect rect = Rect::from_min_size({window.min.x + side * (w + 16), window.min.y}, {w, window.height()});
    root.child(rect, [&](Ui& inner) {
      inner.painter().rect_filled(rect, ui::theme::palette(ctx).bg);
      Area area(inner, rect.shrink(16), Flow::TopDown, salt);
      side_body(area, side == 0);
    });
  }
  ctx.set_theme_preference(before);
  ui::i18n::set_current(language);
}

void draw_widgets_page(Context& ctx, Ui& root, bool dark_first) {
  draw_sides(ctx, root, dark_first, "page", [](Area& area, bool first) { panel(area, first); });
}

}  // namespace gallery
