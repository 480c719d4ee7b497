/*
 * Draws the building blocks of a sheet: the heading row with its picture, titled panels with an
 * outline, two columns side by side and accent-coloured scroll bars. Panels and columns share one
 * method: the content is drawn in a child area over all the room that is left, its used height is
 * read back, and only then is that much reserved in the outer area, so that what follows lands
 * below it. A panel also ties its title to a control in its body for accessibility, which has to
 * wait until the body has been drawn.
 */
#include "zelvanor_launcher_ui/sheet.hpp"

#include <algorithm>

#include "tovik_ui/paint.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::sheet {
namespace {

using tovik_ui::Flow;
using tovik_window::LayoutJob;
using tovik_window::Rect;
using tovik_window::Vec2;

constexpr float PICTURE = 44;
constexpr float PICTURE_GAP = 6;
constexpr float HEADING_SIZE = 26;
constexpr float LINE_GAP = 4;
constexpr float PANEL_MARGIN_X = 14;
constexpr float PANEL_MARGIN_Y = 12;
constexpr float TITLE_GAP = 8;

// Lays `body` out top to bottom inside the margins over the rest of the area, then takes a frame
// as wide as the area and as high as the content plus the margins, outlined in `Palette.line`.
Rect framed(Area& area, Vec2 margin, const std::function<void(Area&)>& body) {
  Rect frame;
  area.scope(Flow::TopDown, [&](Area& outer) {
    const Rect rest = outer.max_rect();
    // The bottom edge isn't moved in, since the content's height isn't known yet; the lower margin
    // is added when the frame is reserved.
    const Rect inner{{rest.min.x + margin.x, rest.min.y + margin.y}, {rest.max.x - margin.x, rest.max.y}};
    // Starting from the inner top keeps an empty body valid: the frame is then just the two
    // margins high.
    float bottom = inner.min.y;
    outer.ui().child(inner, [&](tovik_window::Ui& ui) {
      Area content(ui, inner, Flow::TopDown, "panel");
      body(content);
      bottom = std::max(bottom, content.used().max.y);
    });
    // With the area's top at 100, a margin of 12 and content that ends at 150, the height is 150 -
    // 100 + 12 = 62, so the frame ends at 162.
    frame = outer.reserve({rest.width(), bottom - rest.min.y + margin.y});
    // The box is painted after the content, so its fill must stay transparent or it would cover
    // what the body drew.
    tovik_ui::paint::boxed(outer.painter(), frame, Color32::transparent(),
                           tovik_window::Stroke{1, theme::palette(outer.ctx()).line});
  });
  return frame;
}

// Other roles are passed over, so that a text drawn above a field isn't taken for the panel's main
// control.
bool is_control(tovik_window::Role role) {
  using tovik_window::Role;
  return role == Role::Button || role == Role::Link || role == Role::CheckBox || role == Role::ComboBox ||
         role == Role::List || role == Role::TextField;
}

// Unless the body named its control by the title itself, the first control it drew is the one the
// title names.
void label_main_control(tovik_window::Context& ctx, std::size_t first_node, Id title) {
  const auto& nodes = ctx.access_nodes();
  // This pass looks at all of the body's nodes before one is chosen, so a link the body made
  // itself wins even if it belongs to a later control.
  for (std::size_t i = first_node; i < nodes.size(); ++i) {
    if (nodes[i].labelled_by == title) return;
  }
  for (std::size_t i = first_node; i < nodes.size(); ++i) {
    // A control that already has another label, such as a combo box named by its row, keeps it,
    // and the search goes on.
    if (!is_control(nodes[i].role) || nodes[i].labelled_by) continue;
    // A copy, because the call below gets the context that owns the node list and may change it.
    const tovik_window::AccessNode node = nodes[i];
    tovik_window::set_labelled_by(ctx, node.id, node.rect, title);
    return;
  }
}

}  // namespace

void hero(Area& area, const std::optional<tovik_window::ImageSource>& picture, std::string_view heading,
          Color32 heading_color, std::string_view line, Color32 line_color, const std::function<void(Area&)>& extra) {
  tovik_window::Context& ctx = area.ctx();
  const widgets::StyledText title = widgets::heading(heading, HEADING_SIZE, heading_color);
  LayoutJob title_job;
  title_job.append(title.text, title.format);
  // Both texts are measured before they are drawn, because the row and the text column need their
  // sizes up front.
  const Vec2 title_size = ctx.layout(title_job).size;
  Vec2 line_size{0, 0};
  if (!line.empty()) line_size = widgets::caps(ctx, line, 11, theme::MONO, 1.65f, line_color)->size;
  // A title of 120 by 30 over a line of 90 by 14 gives a column of 120 by 30 + 4 + 14 = 48, which
  // also exceeds the picture's 44 and sets the row's height. Without the line the column is 30
  // high and the picture decides.
  const Vec2 column{std::max(title_size.x, line_size.x), title_size.y + (line.empty() ? 0 : LINE_GAP + line_size.y)};
  const float height = std::max(picture ? PICTURE : 0.0f, column.y);

  const Flow flow = area.prefers_right_to_left() ? Flow::RightToLeft : Flow::LeftToRight;
  area.row(height, flow, [&](Area& row) {
    row.set_item_spacing(0);
    if (picture) {
      // The square is reserved before the image is asked for, so the text stays in place when no
      // image can be had yet.
      const Rect r = row.reserve({PICTURE, PICTURE});
      // Decoded at twice the size it is shown, for screens that scale by two.
      if (auto image = ctx.try_load_image(*picture, {2 * PICTURE, 2 * PICTURE})) row.painter().image(image->texture, r);
      row.add_space(PICTURE_GAP);
    }
    row.fixed(column, Flow::TopDown, [&](Area& text) {
      text.set_item_spacing(LINE_GAP);
      widgets::show(text, title);
      if (!line.empty()) widgets::hud(text, line, line_color);
    });
    if (extra) {
      // The extra content runs against the row's direction, which puts it at the far end in both
      // reading directions.
      row.scope(flow == Flow::LeftToRight ? Flow::RightToLeft : Flow::LeftToRight, [&](Area& end) {
        end.set_center_vertically(true);
        extra(end);
      });
    }
  });
}

// For bodies that don't need the title's id; the title is then tied to the first unlabelled
// control, if there is one.
Rect panel(Area& area, std::string_view title, Color32 title_color, const std::function<void(Area&)>& body) {
  return panel_with_heading(area, title, title_color, [&](Area& content, Id) { body(content); });
}

Rect panel_with_heading(Area& area, std::string_view title, Color32 title_color,
                        const std::function<void(Area&, Id title_id)>& body) {
  return framed(area, {PANEL_MARGIN_X, PANEL_MARGIN_Y}, [&](Area& content) {
    const tovik_window::Response heading = widgets::hud(content, title, title_color);
    content.add_space(TITLE_GAP);
    tovik_window::Context& ctx = content.ctx();
    // Counted after the heading and before the body, so that only nodes the body adds can be tied
    // to the title.
    const std::size_t before = ctx.access_nodes().size();
    content.scope(Flow::TopDown, [&](Area& inner) { body(inner, heading.id); });
    label_main_control(ctx, before, heading.id);
  });
}

void columns(Area& area, float gap, float column_width, const std::function<void(Area&)>& left,
             const std::function<void(Area&)>& right) {
  area.scope(Flow::TopDown, [&](Area& outer) {
    const Rect rest = outer.max_rect();
    float bottom = rest.min.y;
    const bool mirrored = area.prefers_right_to_left();
    for (int i = 0; i < 2; ++i) {
      // The index picks the content and the slot picks the place. With columns of 300 and a gap of
      // 20, slot 1 starts 320 from the left edge; in a right-to-left layout the left content goes
      // there.
      const int slot = mirrored ? 1 - i : i;
      const float x = rest.min.x + static_cast<float>(slot) * (column_width + gap);
      const Rect r{{x, rest.min.y}, {x + column_width, rest.max.y}};
      outer.ui().child(r, [&](tovik_window::Ui& ui) {
        Area column(ui, r, Flow::TopDown, i == 0 ? "left" : "right");
        (i == 0 ? left : right)(column);
        // Both columns start at the same top, and the longer one sets the height that is reserved.
        bottom = std::max(bottom, column.used().max.y);
      });
    }
    outer.reserve({std::min(rest.width(), 2 * column_width + gap), bottom - rest.min.y});
  });
}

// Changes the style of the given Ui in place. The returned visuals are the ones from before, for
// the caller to put back; the scroll bar's measurements aren't part of them.
tovik_window::Visuals accent_scroll(tovik_window::Ui& ui, Color32 base, bool dark, Color32 accent) {
  tovik_window::Style& style = ui.style_mut();
  tovik_window::ScrollStyle scroll = tovik_window::ScrollStyle::solid();
  scroll.bar_width = 10;
  scroll.handle_min_length = 12;
  scroll.bar_inner_margin = 4;
  scroll.bar_outer_margin = 0;
  style.spacing.scroll = scroll;
  // This copy has to be taken before the colours below are set, or it would hold the accent
  // colours.
  tovik_window::Visuals saved = style.visuals;
  style.visuals.extreme_bg_color = tovik_ui::paint::over(base, accent, dark ? 36 : 26);
  // At rest the handle has the accent scaled by 0.8, so that it stands out when hovered or active,
  // where the full accent is used.
  Color32 resting = Color32::premultiplied(accent.r, accent.g, accent.b, 255).scaled(0.8f);
  style.visuals.widgets.inactive.bg_fill = resting;
  style.visuals.widgets.inactive.weak_bg_fill = resting;
  style.visuals.widgets.hovered.bg_fill = accent;
  style.visuals.widgets.hovered.weak_bg_fill = accent;
  style.visuals.widgets.active.bg_fill = accent;
  style.visuals.widgets.active.weak_bg_fill = accent;
  return saved;
}

}  // namespace zelvanor_launcher_ui::sheet
