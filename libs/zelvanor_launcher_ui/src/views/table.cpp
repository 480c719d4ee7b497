// The table view: a framed box with a header row whose titles sort the list, and one row per
// visible app. The table keeps nothing but the column widths the table component stores.
#include <algorithm>
#include <numeric>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/table.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using settings::SortKey;
using tovik_window::LayoutJob;

constexpr float SIDE_MARGIN = 16;

// Both the width calculation in table() and the Table itself take this one description, so the
// frame and the cells are measured from the same columns.
tovik_ui::table::Columns columns() {
  return {TABLE_APP_MIN, std::vector<float>(std::begin(TABLE_COLUMNS), std::end(TABLE_COLUMNS)), std::nullopt};
}

// Lays out an empty string, so the result depends on the font alone and not on any app's name.
// table() measures once per frame and table_app_cell centres its two lines with the results.
float line_height(tovik_window::Context& ctx, const FontId& font) {
  return ctx.layout(LayoutJob::single("", font, Color32::white())).size.y;
}

// A title that sorts: the whole cell is the control; the marker shows the order in force, or
// while hovered the order a click would give.
bool sort_title(Area& cell, std::string_view title, SortKey key, const settings::Settings& s, const theme::Palette& p) {
  tovik_window::Context& ctx = cell.ctx();
  const Rect rect = cell.max_rect();
  const tovik_window::Id id = cell.id().with("sort").with(title);
  const tovik_window::Response r = cell.interact(rect, id, tovik_window::Sense::Click);
  if (r.hovered) ctx.set_cursor(tovik_window::CursorIcon::PointingHand);
  const bool active = s.sort == key;
  const auto galley = widgets::caps(ctx, title, 11, theme::MONO, 1.65f, active || r.hovered ? p.text_strong : p.text_faint);
  const float c = rect.center().y;
  cell.painter().galley({rect.min.x, c - galley->size.y / 2}, *galley);
  const float l = rect.min.x + galley->size.x;
  if (active || r.hovered) {
    // The active column shows the stored direction, another hovered one previews its first click.
    // The preview has to agree with the direction apply_sort_click gives a newly chosen key, so
    // change the two together.
    const bool down = active ? s.sort_descending : key == SortKey::Released;
    const Color32 color = active ? p.accent_text : p.text_faint;
    if (down) {
      // A triangle 7 wide and 5 high, starting 4.5 after the title's end; its tip lies 3 below the
      // centre line here and 3 above it in the other branch.
      cell.painter().convex_filled({{l + 4.5f, c - 2}, {l + 11.5f, c - 2}, {l + 8, c + 3}}, color);
    } else {
      cell.painter().convex_filled({{l + 4.5f, c + 2}, {l + 11.5f, c + 2}, {l + 8, c - 3}}, color);
    }
  }
  tovik_ui::tooltip(ctx, r, i18n::t(active ? "Click to reverse the order" : "Click to sort by this column"));
  ctx.access_node(tovik_window::AccessNode::of(tovik_window::Role::Button, std::string(title), rect, id));
  return r.clicked;
}

}  // namespace

// A click on the key in force only flips its direction; a click on another key drops the old
// direction and starts with the new key's own.
void apply_sort_click(settings::Settings& s, SortKey clicked) {
  if (s.sort == clicked) {
    s.sort_descending = !s.sort_descending;
    return;
  }
  s.sort = clicked;
  // This goes by the order of the enumerators: Installed and those after it start descending, the
  // ones before it ascending. Moving or inserting a SortKey can therefore change what a first
  // click does.
  s.sort_descending = std::uint8_t(clicked) >= std::uint8_t(SortKey::Installed);
}

// Draws the line half an item spacing below the cell, in the middle of the gap to the next row:
// with a spacing of 8 it lies 4 under the cell. One call spans the whole width from left to right,
// so a row needs it from its first cell only.
void table_rule(Area& area, Color32 color, float left, float right, Rect clip) {
  const float y = area.max_rect().max.y + area.style().spacing.item_spacing.y / 2;
  // The cell clips to itself and the rule lies under it: only the table's own clip holds.
  area.painter().with_clip_rect(clip).line({left, y}, {right, y}, 1, color);
}

// Reports the key of a clicked title and changes no setting itself; table() turns the result into
// an edit. Version and Author are plain labels and do not sort.
std::optional<SortKey> table_header(const UiState& s, tovik_ui::table::Table& t, const theme::Palette& p,
                                                const TableFrame& frame) {
  std::optional<SortKey> clicked;
  t.header([&](tovik_ui::table::Row& row) {
    row.cell([&](Area& cell) {
      table_rule(cell, p.line, frame.rule_left, frame.rule_right, frame.rule_clip);
      if (sort_title(cell, i18n::t("App"), SortKey::Name, s.settings, p)) clicked = SortKey::Name;
    });
    row.cell([&](Area& cell) {
      if (sort_title(cell, i18n::t("Status"), SortKey::Status, s.settings, p)) clicked = SortKey::Status;
    });
    row.cell([&](Area& cell) { widgets::hud(cell, i18n::tr_ctx(i18n::current(), "column", "Version"), p.text_faint); });
    row.cell([&](Area& cell) {
      if (sort_title(cell, i18n::tr_ctx(i18n::current(), "column", "Released"), SortKey::Released, s.settings, p)) {
        clicked = SortKey::Released;
      }
    });
    row.cell([&](Area& cell) { widgets::hud(cell, i18n::tr_ctx(i18n::current(), "column", "Author"), p.text_faint); });
    // Untitled cell over the action buttons: the header needs the same six cells, in the same
    // order, as the rows table_rows adds.
    row.cell([](Area&) {});
  });
  return clicked;
}

// Measures first and draws second: the box is reserved at its full size before any cell exists, so
// the row count and the column widths must be known by then. The header and the rows are then
// placed inside it.
void table(const UiState& s, Actions& out, Area& list, const std::vector<std::string>& ids, const theme::Palette& p,
           std::int64_t now) {
  if (ids.empty()) return;
  tovik_window::Context& ctx = list.ctx();
  TableFrame frame;
  frame.now = now;
  frame.name_height = line_height(ctx, FontId{16, std::string(theme::DISPLAY)});
  frame.category_height = line_height(ctx, FontId{12, std::string(tovik_window::PROPORTIONAL)});
  const Rect space = list.max_rect();
  frame.rule_left = space.min.x;
  frame.rule_right = space.min.x + list.available_size().x;
  frame.rule_clip = list.ui().clip_rect();

  // Counts only ids that have an entry, because table_rows skips the others. Three ids of which
  // one is unknown give two rows; counting all three would leave an empty strip at the bottom of
  // the box.
  std::size_t rows = 0;
  for (const std::string& id : ids) {
    rows += std::any_of(s.entries.begin(), s.entries.end(), [&](const model::AppEntry& e) { return e.app->id == id; });
  }
  const float gap = list.style().spacing.item_spacing.x;
  const float spacing = list.style().spacing.item_spacing.y;
  const std::vector<float> widths = tovik_ui::table::column_widths(columns(), list.available_size().x - 2 * SIDE_MARGIN, gap);
  const float inner = std::accumulate(widths.begin(), widths.end(), 0.0f) + gap * float(widths.size() - 1);
  // The box fills the list's width but grows past it when the columns need more: with 700
  // available and 720 of columns and gaps, it becomes 720 + 2 * 16 = 752 wide.
  const float width = std::max(list.available_size().x, inner + 2 * SIDE_MARGIN);
  // Each row brings one spacing, the one above it, so the last row ends at the box's lower edge
  // with no gap beneath.
  const float height = TABLE_HEADER_HEIGHT + float(rows) * (spacing + TABLE_ROW_HEIGHT);
  const Rect box = list.reserve({width, height});
  // The box can be wider than the space first assumed, and the rules have to reach its right edge.
  // This must come before the header and the rows, which read the frame.
  frame.rule_right = std::max(frame.rule_right, box.max.x);
  list.painter().rect_stroke(box, 1, p.line);

  // The cells are inset by the side margin while the rules still run from edge to edge of the box,
  // since they take their ends from the frame and not from this area.
  Area body(list.ui(), Rect{{box.min.x + SIDE_MARGIN, box.min.y}, {box.max.x - SIDE_MARGIN, box.max.y}}, Flow::TopDown,
            "table");
  tovik_ui::table::Table t(body, columns(), TABLE_HEADER_HEIGHT, TABLE_ROW_HEIGHT);
  const std::optional<SortKey> clicked = table_header(s, t, p, frame);
  table_rows(s, out, t, ids, p, frame);
  if (clicked) {
    // The state is read-only here, so the click is worked out on a copy and queued as an action.
    // This pass still draws its rows in the order of ids.
    settings::Settings sorted = s.settings;
    apply_sort_click(sorted, *clicked);
    out.emplace_back(UiAction::Change{SettingsChange::SortBy{sorted.sort, sorted.sort_descending}});
  }
}

}  // namespace zelvanor_launcher_ui::views
