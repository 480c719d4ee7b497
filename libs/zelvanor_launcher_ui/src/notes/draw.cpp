/*
 * Draws release notes as headings, bullets, paragraphs and links. show_scaled repairs the text if
 * needed and enlarges the text styles of an inner area, then show_lines parses and folds the notes
 * and passes each line to draw. Lines beyond the fold go into a collapsing section, and the
 * changelog links follow at the end. The scale travels along as a number because headings and
 * bullet links set their own font sizes.
 */
#include <algorithm>

#include "tovik_ui/collapsing.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/notes.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::notes {
namespace {

using tovik_ui::Area;
using tovik_window::Color32;
using tovik_window::Context;
using tovik_window::FontId;
using tovik_window::Galley;
using tovik_window::LayoutJob;
using tovik_window::Rect;
using tovik_window::Response;
using tovik_window::TextStyle;
using tovik_window::Vec2;

FontId body_font(const Area& area) { return area.style().font(TextStyle::Body); }

LayoutJob text_job(std::string_view text, FontId font, Color32 color) {
  return LayoutJob::single(std::string(text), std::move(font), color);
}

// A link in the toolkit's link colour, underlined under the pointer, opened through the one
// link opener.
void link_at(Area& area, Rect rect, const Galley& g, std::string_view label, std::string_view url) {
  const Response r = area.interact(rect, area.id().with("link").with(url), tovik_window::Sense::Focusable);
  // Underlining works on a copy because g is const; the position and size were already settled by
  // the caller.
  Galley shown = g;
  for (auto& run : shown.runs) run.format.underline = r.hovered;
  area.painter().galley(rect.min, shown);
  area.ctx().access_node(tovik_window::AccessNode::of(tovik_window::Role::Link, std::string(label), rect));
  tovik_ui::tooltip(area.ctx(), r, url);
  if (r.hovered) area.ctx().set_cursor(tovik_window::CursorIcon::PointingHand);
  if (r.clicked) widgets::open_external_link(area.ctx(), url);
}

void link(Area& area, std::string_view label, std::string_view url, FontId font) {
  const Galley g = area.ctx().layout(text_job(label, std::move(font), area.style().visuals.hyperlink_color));
  link_at(area, area.reserve(g.size), g, label, url);
}

// The width of a galley's last row.
float last_row_width(const Galley& g) {
  float top = 0;
  for (const auto& run : g.runs) top = std::max(top, run.rect.min.y);
  float width = 0;
  for (const auto& run : g.runs) {
    if (run.rect.min.y >= top) width = std::max(width, run.rect.max.x);
  }
  return width;
}

// Everything is laid out before any space is reserved, since the height of the block depends on
// where the link ends up.
void draw_bullet(Area& area, const NoteLine& line, const theme::Palette& palette, float scale) {
  constexpr float GAP = 4;
  Context& ctx = area.ctx();
  const Galley dot = ctx.layout(text_job("\u2022", body_font(area), palette.text_faint));
  const float width = area.available_size().x;
  const float text_width = std::max(0.0f, width - dot.size.x - GAP);
  const Galley text =
      ctx.layout(tovik_ui::wrap_words(ctx, text_job(bullet_text(line.text), body_font(area), palette.text), text_width));
  std::optional<Galley> label;
  std::string label_text;
  // A link that does not pass the core's check is left out, and the bullet is drawn as plain text.
  const bool linked = line.link && zelvanor_launcher_core::links::safe_web_link(*line.link);
  if (linked) {
    label_text = link_label(*line.link);
    label = ctx.layout(text_job(label_text, FontId{12 * scale, body_font(area).family}, area.style().visuals.hyperlink_color));
  }
  // The link follows the text on its last row when it fits there, else starts a row of its own.
  const float row = std::max(dot.size.y, body_font(area).size);
  Vec2 link_at_pos{};
  float height = std::max(text.size.y, row);
  if (label) {
    const float tail = last_row_width(text);
    const float last_top = std::max(0.0f, text.size.y - row);
    // With a width of 300 and a dot 6 wide, text_width is 290. A last row of 200 and a link of 60
    // need 264, so the link follows at x = 6 + 4 + 200 + 4 = 214; a last row of 240 needs 304, and
    // the link gets its own row.
    if (tail + GAP + label->size.x <= text_width) {
      // Centres the link in the last row: for text 40 high, rows of 20 and a link 14 high, y is 20
      // + 3 = 23.
      link_at_pos = {dot.size.x + GAP + tail + GAP, last_top + (row - label->size.y) / 2};
    } else {
      link_at_pos = {dot.size.x + GAP, text.size.y + (row - label->size.y) / 2};
      height = text.size.y + row;
    }
  }
  const Rect block = area.reserve({width, height});
  const tovik_window::Painter painter = area.painter();
  painter.galley({block.min.x, block.min.y + (row - dot.size.y) / 2}, dot);
  painter.galley({block.min.x + dot.size.x + GAP, block.min.y}, text);
  ctx.access_node(tovik_window::AccessNode::of(tovik_window::Role::Label, std::string(bullet_text(line.text)), block));
  if (label) link_at(area, Rect::from_min_size(block.min + link_at_pos, label->size), *label, label_text, *line.link);
}

}  // namespace

// The body font comes from the area's style, while headings multiply their size here. The area's
// text styles must therefore already be scaled by the same factor, as show_scaled does, or the
// sizes drift apart.
void draw(Area& area, const NoteLine& line, const theme::Palette& palette, float scale) {
  switch (line.kind) {
    case NoteLine::Kind::Heading:
      area.add_space(6);
      widgets::show(area, widgets::heading(line.text, 16 * scale, palette.text_strong), true);
      break;
    case NoteLine::Kind::Bullet: draw_bullet(area, line, palette, scale); break;
    case NoteLine::Kind::Paragraph: tovik_ui::label(area, text_job(line.text, body_font(area), palette.text_muted), true); break;
    case NoteLine::Kind::Blank: area.add_space(2); break;
  }
}

void show_lines(Area& area, std::string_view notes, float scale) {
  const theme::Palette& palette = theme::palette(area.ctx());
  if (is_empty(notes)) {
    tovik_ui::label(area, text_job(i18n::t("No notes were published with this release."), body_font(area), palette.text_muted),
                    true);
    return;
  }
  const Parsed parsed = parse(notes);
  const Fold f = fold(parsed.lines);
  for (std::size_t i = 0; i < f.in_place; ++i) draw(area, parsed.lines[i], palette, scale);
  // The count comes from fold and need not equal the number of lines left. If it is 0, no section
  // is drawn, so lines from in_place on would not appear.
  if (f.more_changes != 0) {
    const std::string n = std::to_string(f.more_changes);
    // The sentence is translated with its placeholder and filled in afterwards, so a translation
    // can put the number where its grammar needs it.
    const std::string header = i18n::fmt(i18n::t("Show {n} more changes"), {{"n", n}});
    // The byte length of the notes is part of the id, so notes of another length get a section id
    // of their own.
    tovik_ui::collapsing(area, area.id().with("notes-fold").with(static_cast<std::uint64_t>(notes.size())),
                         text_job(header, body_font(area), palette.text), false, [&](Area& body) {
                           for (std::size_t i = f.in_place; i < parsed.lines.size(); ++i) {
                             draw(body, parsed.lines[i], palette, scale);
                           }
                         });
  }
  for (std::string_view url : parsed.changelog_links) {
    area.add_space(6);
    link(area, i18n::t("Full changelog"), url, body_font(area));
  }
}

void show_scaled(Area& area, std::string_view notes, float scale) {
  // The text layout reads UTF-8; anything else is shown with replacement characters.
  std::string repaired;
  if (!base::utf8::valid(notes)) {
    // The cut comes before decoding, so a character split at the limit is repaired as well. Valid
    // notes are not shortened here.
    repaired = base::utf8::decode_lossy(notes.substr(0, MAX_NOTES_BYTES));
    // From here on notes points into repaired, which therefore has to be declared outside this
    // block and outlive the drawing.
    notes = repaired;
  }
  area.scope([&](Area& inner) {
    for (auto& [style, font] : inner.style_mut().text_styles) font.size *= scale;
    show_lines(inner, notes, scale);
  });
}

}  // namespace zelvanor_launcher_ui::notes
