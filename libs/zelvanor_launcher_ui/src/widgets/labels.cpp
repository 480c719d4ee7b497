/*
 * Builds the text widgets: capital labels, links, badges, buttons, the wordmark and the progress
 * bar. Most lay their text out first, take space from the measured size, and only then paint,
 * because hover is known once the space is taken. The accessibility nodes carry the text as the
 * caller gave it, not the capitals or ornaments that are painted. Links end in one function that
 * either opens the address or stores it in the context's temporary memory, from where the refused
 * ones are taken once.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "tovik_notation/notation.hpp"
#include "tovik_ui/paint.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::widgets {
namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::widgets";

using tovik_window::AccessNode;
using tovik_window::CursorIcon;
using tovik_window::FontId;
using tovik_window::LayoutJob;
using tovik_window::Role;
using tovik_window::Sense;
using tovik_window::TextFormat;

// The default full upper-case mapping, without any language's tailoring.
std::string upper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

FontId font(float size, std::string_view family) { return FontId{size, std::string(family)}; }

const theme::Palette& palette_of(const Area& area) { return theme::palette(area.ctx()); }

// Paints a one-line galley at the rectangle's left edge, centred vertically.
void paint_left_centered(const Painter& painter, Rect rect, const Galley& g, Color32 color) {
  painter.galley({rect.min.x, rect.center().y - g.size.y / 2}, g, color);
}

}  // namespace

std::shared_ptr<const Galley> caps(Context& ctx, std::string_view text, float size, std::string_view family,
                                   float letter_spacing, Color32 color) {
  // The capitals are made before layout, so the galley's size is that of the text as painted.
  return std::make_shared<const Galley>(ctx.layout(LayoutJob::single(upper(text), font(size, family), color, letter_spacing)));
}

std::shared_ptr<const Galley> button_label(Context& ctx, std::string_view text) {
  return caps(ctx, text, 11, theme::MONO_BOLD, 1.32f, theme::palette(ctx).text);
}

Response hud(Area& area, std::string_view text, Color32 color) {
  const auto g = caps(area.ctx(), text, 11, theme::MONO, 1.65f, color);
  const Response r = area.allocate(g->size, Sense::Hover);
  // An empty text still takes its space and publishes its node; only the painting is left out.
  if (!text.empty()) paint_left_centered(area.painter(), r.rect, *g, color);
  // With its id, so that a control it names can point at it.
  area.ctx().access_node(AccessNode::of(Role::Label, std::string(text), r.rect, r.id));
  return r;
}

Response hud_elided_spans(Area& area, const std::vector<Span>& spans, float max_width) {
  LayoutJob job;
  std::string joined;
  // The spans are joined without separators, so any space between them must be in their own texts.
  // The joined copy keeps the original case for the node and the tooltip.
  for (const Span& s : spans) {
    job.append(upper(s.text), TextFormat{font(11, theme::MONO), 1.65f, s.color});
    joined += s.text;
  }
  const float available = area.available_size().x;
  // NaN stands for no known limit, and then max_width alone counts. With a max_width of 300 and
  // 120 available the row gets 120; a negative remainder becomes 0.
  job.max_width = std::max(0.0f, std::isnan(available) ? max_width : std::min(max_width, available));
  job.max_rows = 1;
  // With a single row, this lets the cut fall inside a word instead of dropping the whole word.
  job.break_anywhere = true;
  const Galley g = area.ctx().layout(job);
  const Response r = area.allocate(g.size, Sense::Hover);
  // No colour is passed here, since each span brought its own into the layout.
  area.painter().galley({r.rect.min.x, r.rect.center().y - g.size.y / 2}, g);
  area.ctx().access_node(AccessNode::of(Role::Label, joined, r.rect));
  // The full text is offered on hover only when some of it was cut.
  if (g.elided) tovik_ui::tooltip(area.ctx(), r, joined);
  return r;
}

namespace {
// The key under which open_external_link stores refused addresses and take_refused_links finds
// them; both must use the same one.
const tovik_window::Id REFUSED_LINKS = tovik_window::Id::of("refused-links");
constexpr std::size_t REFUSED_LINKS_KEPT = 4;
}  // namespace

void open_external_link(Context& ctx, std::string_view url) {
  // An address opens if it passes the core's link check or equals the one invite address exactly;
  // anything else is logged and kept as refused.
  if (zelvanor_launcher_core::links::safe_web_link(url) || url == zelvanor_launcher_core::addresses::DISCORD_INVITE_URL) {
    ctx.open_url({std::string(url), true});
    return;
  }
  // The level is tested first so that the address is quoted only when the warning will be written.
  if (base::log::enabled(base::log::Level::Warn, LOG_TARGET)) {
    base::log::warn(LOG_TARGET, "refusing to open unsafe URL: {}", tovik_notation::quote_lossy(url));
  }
  // Kept for the window, which tells the user why nothing opened; a few are enough.
  auto refused = ctx.temp_get<std::vector<std::string>>(REFUSED_LINKS).value_or(std::vector<std::string>{});
  // The earliest four are kept and later ones dropped until the list is taken. Repeats are not
  // merged: the same address refused twice fills two places.
  if (refused.size() < REFUSED_LINKS_KEPT) refused.emplace_back(url);
  ctx.temp_insert(REFUSED_LINKS, std::move(refused));
}

std::vector<std::string> take_refused_links(Context& ctx) {
  // Reading also clears, so a second call with no refusal in between returns an empty list.
  auto refused = ctx.temp_get<std::vector<std::string>>(REFUSED_LINKS).value_or(std::vector<std::string>{});
  ctx.temp_remove(REFUSED_LINKS);
  return refused;
}

Response hud_link(Area& area, std::string_view text, std::string_view url) {
  const theme::Palette& p = palette_of(area);
  // The arrow belongs to the painted text only; the node below gets the bare text.
  const auto g = caps(area.ctx(), std::string(text) + " \u2197", 11, theme::MONO, 1.65f, p.text_muted);
  const Response r = area.allocate(g->size, Sense::Focusable);
  // The text was laid out before the response existed, so the hover colour can only be given now.
  paint_left_centered(area.painter(), r.rect, *g, r.hovered ? p.text_strong : p.text_muted);
  area.ctx().access_node(AccessNode::of(Role::Link, std::string(text), r.rect));
  tovik_ui::tooltip(area.ctx(), r, url);
  if (r.hovered) area.ctx().set_cursor(CursorIcon::PointingHand);
  if (r.clicked) open_external_link(area.ctx(), url);
  return r;
}

Response badge(Area& area, std::string_view text, Color32 color) {
  const theme::Palette& p = palette_of(area);
  const auto g = caps(area.ctx(), text, 10, theme::MONO, 1.0f, color);
  // The added 12 gives 6 of padding on each side of the centred text.
  const Response r = area.allocate({g->size.x + 12, 20}, Sense::Hover);
  tovik_ui::paint::boxed(area.painter(), r.rect, p.bg_alt, tovik_window::Stroke{1, p.line});
  area.painter().galley(r.rect.center() - g->size * 0.5f, *g, color);
  area.ctx().access_node(AccessNode::of(Role::Label, std::string(text), r.rect));
  return r;
}

Response button(Area& area, std::string_view text, ButtonKind kind, float min_width) {
  const theme::Palette& p = palette_of(area);
  const auto label = button_label(area.ctx(), text);
  float width = label->size.x + 32;
  // NaN means no minimum. A label 60 wide gives 92 with its padding, and a minimum of 120 raises
  // that to 120.
  if (!std::isnan(min_width)) width = std::max(width, min_width);
  const Response r = area.allocate({width, 34}, Sense::Focusable);
  // A disabled button never looks hot, whatever the pointer does. The response is returned
  // unfiltered all the same.
  const bool hot = r.hovered && area.enabled();
  Color32 fill;
  std::optional<tovik_window::Stroke> outline;
  Color32 ink;
  switch (kind) {
    case ButtonKind::Primary:
      fill = hot ? p.inverse.scaled(0.8f) : p.inverse;
      ink = p.on_inverse;
      break;
    case ButtonKind::Secondary:
      fill = hot ? p.inverse : p.bg;
      if (!hot) outline = tovik_window::Stroke{1, p.line_strong};
      ink = hot ? p.on_inverse : p.text;
      break;
    case ButtonKind::Danger:
      fill = hot ? p.bad.scaled(0.8f) : p.bad;
      ink = Color32::white();
      break;
  }
  // Fading comes after the kind has set its colours, so one step covers all of them, including an
  // outline if there is one.
  if (!area.enabled()) {
    fill = fill.scaled(0.5f);
    if (outline) outline->color = outline->color.scaled(0.5f);
    ink = ink.scaled(0.5f);
  }
  tovik_ui::paint::boxed(area.painter(), r.rect, fill, outline);
  area.painter().galley(r.rect.center() - label->size * 0.5f, *label, ink);
  AccessNode node = AccessNode::of(Role::Button, std::string(text), r.rect, r.id);
  node.enabled = area.enabled();
  area.ctx().access_node(std::move(node));
  if (hot) area.ctx().set_cursor(CursorIcon::PointingHand);
  return r;
}

StyledText heading(std::string_view text, float size, Color32 color) {
  // The letter spacing follows the size: -0.02 * 30 tightens a heading of size 30 by 0.6.
  return {std::string(text), TextFormat{font(size, theme::DISPLAY), -0.02f * size, color}};
}

Response show(Area& area, const StyledText& text, bool wrap) {
  LayoutJob job;
  job.append(text.text, text.format);
  return tovik_ui::label(area, std::move(job), wrap);
}

Response wordmark_in(Area& area, const zelvanor_launcher_core::catalog::TovikApp& app, float size, bool accent) {
  constexpr std::string_view SUITE_WORD = "Tovik";
  const theme::Palette& p = palette_of(area);
  std::string_view first = app.name;
  std::string_view second;
  // A name such as OrvoTovik splits into Orvo and Tovik, so that the ending can take its own
  // colour. A name without that ending stays whole in the first part and leaves the second empty.
  if (app.name.size() > 4 && app.name.ends_with(SUITE_WORD)) {
    first = app.name.substr(0, app.name.size() - SUITE_WORD.size());
    second = SUITE_WORD;
  }
  const TextFormat base{font(size, theme::DISPLAY), -0.03f * size, p.text_strong};
  LayoutJob job;
  job.append(std::string(first), base);
  TextFormat suite = base;
  const zelvanor_launcher_core::catalog::Rgb& ink = app.ink.in(p.dark);
  // The app's ink is picked for the current theme, dark or light; without the accent the ending is
  // merely muted.
  suite.color = accent ? Color32::rgb(ink.r, ink.g, ink.b) : p.text_muted;
  job.append(std::string(second), suite);
  return tovik_ui::label(area, std::move(job));
}

void progress(Area& area, std::optional<float> fraction, std::string_view caption, Color32 bar, float width) {
  const theme::Palette& p = palette_of(area);
  const Rect rect = area.reserve({width, 34});
  const Painter painter = area.painter();
  const Rect track{{rect.min.x, rect.max.y - 4}, {rect.min.x + width, rect.max.y}};
  painter.rect_filled(track, p.line);
  if (fraction) {
    // Values outside 0 to 1 are pulled to the nearest end, so the bar can't leave its track. At 0
    // nothing is filled.
    const float f = std::clamp(*fraction, 0.0f, 1.0f);
    if (f > 0) painter.rect_filled({track.min, {track.min.x + f * width, track.max.y}}, bar);
  } else {
    const double t = area.ctx().time() * 0.8;
    // The fractional part runs from 0 towards 1 and wraps, once for every 1.25 the clock advances.
    const float phase = static_cast<float>(t - std::floor(t));
    // Two copies, one track width apart, make the wrap seamless. At width 100 and phase 0.8 the
    // first covers 80 to 110, cut to 100, and the second -20 to 10, cut to 0.
    for (const float start : {track.min.x + phase * width, track.min.x + phase * width - width}) {
      const float a = std::max(start, track.min.x);
      const float b = std::min(start + 0.3f * width, track.max.x);
      if (b > a) painter.rect_filled({{a, track.min.y}, {b, track.max.y}}, bar);
    }
    // Only the bar without a fraction moves by itself, so only it asks for another frame.
    area.ctx().request_repaint();
  }
  const Galley g = area.ctx().layout(LayoutJob::single(std::string(caption), font(12, theme::MEDIUM), p.text_muted));
  if (!caption.empty()) painter.galley({rect.min.x, rect.min.y + 9 - g.size.y / 2}, g);
  // The caption is part of the id, so two bars in one area need different captions to be told
  // apart.
  const Response r = area.interact(rect, area.id().with("progress").with(caption), Sense::Hover);
  AccessNode node = AccessNode::of(Role::ProgressIndicator, std::string(caption), r.rect);
  node.enabled = area.enabled();
  // With no fraction the node has no value, which tells an unknown progress from one of 0.
  if (fraction) node.value = std::clamp(*fraction, 0.0f, 1.0f);
  area.ctx().access_node(std::move(node));
}

}  // namespace zelvanor_launcher_ui::widgets
