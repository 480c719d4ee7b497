// The release notes of an app's latest release: a tinted header band, the notes in a scroll area
// at their own text scale, and a footer with the release page and "Close".
#include <algorithm>
#include <cmath>

#include "dialogs_internal.hpp"
#include "tovik_ui/popup.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/notes.hpp"
#include "zelvanor_launcher_ui/sheet.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

using tovik_window::Color32;
using tovik_window::Rect;
using tovik_window::Vec2;
using zelvanor_launcher_core::protocol::LatestRelease;

constexpr float FOOTER_HEIGHT = 16 + 34 + 16;
constexpr Vec2 HEADER_MARGIN{24, 18};

Color32 with_alpha(Color32 c, std::uint8_t alpha) {
  const tovik_window::Straight s = tovik_window::to_straight(c);
  return Color32::unmultiplied(s.r, s.g, s.b, alpha);
}

float zoom_floor(float zoom) { return std::isfinite(zoom) ? std::max(zoom, 1.0f) : 1.0f; }

}  // namespace

NotesSize notes_size(Vec2 content, float zoom) {
  const float s = zoom_floor(zoom);
  return {std::min(std::max(content.x - 64, 1.0f), 880 * s), std::min(std::max(content.y - 48, 1.0f), 760 * s)};
}

namespace {

// The header band across `width`: the tint goes under the row, so the row's height is measured
// first. Gives the band's height.
float notes_header(Area& area, float width, std::string_view app, const std::string& heading, const std::string& date_line) {
  Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const auto picture = icons::app(app);
  const float top = area.used().max.y;
  const float left = area.max_rect().min.x;
  const float right = left + width;
  tovik_window::LayoutJob job;
  const widgets::StyledText styled = widgets::heading(heading, 26, p.text_strong);
  job.append(styled.text, styled.format);
  float column = ctx.layout(job).size.y;
  if (!date_line.empty()) column += 4 + widgets::caps(ctx, date_line, 11, theme::MONO, 1.65f, p.text_faint)->size.y;
  const float band_height = 2 * HEADER_MARGIN.y + std::max(picture ? 44.0f : 0.0f, column);
  const Rect band{{left, top}, {right, top + band_height}};
  const tovik_window::Painter painter = area.painter();
  painter.rect_filled(band, with_alpha(p.accent, p.dark ? 23 : 18));
  area.fixed({width, band_height}, tovik_ui::Flow::TopDown, [&](Area& header) {
    header.set_item_spacing(0);
    header.add_space(HEADER_MARGIN.y);
    header.scope(tovik_ui::Flow::LeftToRight, [&](Area& inset) {
      inset.set_item_spacing(0);
      inset.add_space(HEADER_MARGIN.x);
      inset.fixed({width - 2 * HEADER_MARGIN.x, band_height - 2 * HEADER_MARGIN.y}, tovik_ui::Flow::TopDown,
                  [&](Area& row) { sheet::hero(row, picture, heading, p.text_strong, date_line, p.text_faint); });
    });
  });
  painter.rect_filled(Rect{{left, top}, {right, top + 2}}, p.accent);
  painter.rect_filled(Rect{{left, band.max.y - 1}, {right, band.max.y}}, p.line);
  return band_height;
}

// The notes at their text scale in a scroll area at most `max_height` high, or why there are none.
void notes_body(Area& area, float width, float max_height, const std::string& notes, float zoom) {
  const theme::Palette& p = theme::palette(area.ctx());
  area.scope(tovik_ui::Flow::TopDown, [&](Area& outer) {
    outer.set_item_spacing(0);
    const tovik_window::Visuals plain = sheet::accent_scroll(outer.ui(), p.bg, p.dark, p.accent);
    tovik_ui::popup::Scroll scroll;
    scroll.max_height = max_height;
    tovik_ui::popup::scroll_area(outer, tovik_window::Id::of("zelvanor-notes-scroll"), scroll, [&](Area& inner) {
      inner.ui().set_visuals(plain);
      inner.set_item_spacing(0);
      inner.add_space(24);
      inner.scope(tovik_ui::Flow::LeftToRight, [&](Area& inset) {
        inset.set_item_spacing(0);
        inset.add_space(24);
        inset.scope(tovik_ui::Flow::TopDown, [&](Area& col) {
          col.set_width(std::max(1.0f, width - 48));
          if (!notes.empty()) {
            notes::show_scaled(col, notes, zoom);
          } else {
            paragraph(col,
                      i18n::t("These notes weren't fetched (GitHub's request limit was reached). They're on the "
                              "release page."),
                      p.text);
          }
        });
      });
      // Reserved rather than spaced, so the scroll area counts it in its content.
      inner.reserve({1, 24});
    });
  });
}

// The release page's link and "Close"; true when "Close" was pressed.
bool notes_footer(Area& area, float width, const std::string& release_url) {
  bool close = false;
  area.fixed({width, FOOTER_HEIGHT}, tovik_ui::Flow::TopDown, [&](Area& footer) {
    footer.set_item_spacing(0);
    footer.add_space(16);
    footer.scope(tovik_ui::Flow::LeftToRight, [&](Area& inset) {
      inset.set_item_spacing(0);
      inset.add_space(24);
      inset.fixed({width - 48, 34}, tovik_ui::Flow::LeftToRight, [&](Area& row) {
        widgets::hud_link(row, i18n::t("Open on GitHub"), release_url);
        row.scope(tovik_ui::Flow::RightToLeft, [&](Area& end) {
          end.set_center_vertically(true);
          close = widgets::button(end, i18n::t("Close"), widgets::ButtonKind::Secondary, 90).clicked;
        });
      });
    });
  });
  return close;
}

}  // namespace

bool notes_dialog(const UiState& ui, Area& area, std::string_view app) {
  const model::AppEntry* found = find_entry(ui, app);
  if (found == nullptr || !found->latest) return true;
  const auto* latest = found->latest->get_if<LatestRelease::Found>();
  if (latest == nullptr) return true;
  const model::AppEntry entry = *found;
  const zelvanor_launcher_core::release::Release release = latest->release;
  Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);

  const NotesSize size = notes_size(ctx.screen_rect().size(), ui.zoom);
  area.set_width(size.width);
  // The bands meet edge to edge, so the dialog is exactly as tall as they are (and never taller
  // than its limit).
  area.set_item_spacing(0);
  const std::string heading = std::string(entry.app->name) + " " + release.version_label();
  std::string date_line;
  if (release.published_at) {
    date_line = i18n::fmt(i18n::t("Released {date}"), {{"date", views::date_text(*release.published_at)}});
  }
  const float left = area.max_rect().min.x;
  const float band_height = notes_header(area, size.width, app, heading, date_line);
  notes_body(area, size.width, std::max(0.0f, size.max_height - band_height - FOOTER_HEIGHT - 2), release.notes, ui.zoom);
  const float rule = area.used().max.y;
  area.painter().rect_filled(Rect{{left, rule}, {left + size.width, rule + 1}}, p.line);
  area.add_space(1);
  return notes_footer(area, size.width, release.html_url);
}

}  // namespace zelvanor_launcher_ui::dialogs

// The alternative of `Dialog` draws through this module.
bool zelvanor_launcher_ui::app::dialog::Notes::body(const DialogBody& b) { return dialogs::notes_dialog(b.state, b.area, app); }
