/*
 * Checks column widths as plain arithmetic, then lays out a real table and compares cell
 * rectangles, clipping and hover text. Harness::frame builds the table anew in each pass and
 * stores the rectangles, so a test calls it first and reads them after. In cells, 0 to 2 are the
 * header and 3 and 4 the first two cells of the row. The clip rectangle of a recorded text tells
 * which cell it belongs to.
 */
#include <gtest/gtest.h>

#include "tovik_ui/table.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/context.hpp"

namespace tovik_ui::table {
namespace {

using tovik_window::InputEvent;
using tovik_window::LayoutJob;
using tovik_window::RawInput;
using tovik_window::Shape;

TEST(Table, TheFirstColumnTakesWhatTheFixedOnesLeaveButNeverLessThanItsMinimum) {
  const Columns columns{220, {176, 150}, std::nullopt};
  struct Case {
    float available;
    float first;
  };
  // The fixed columns take 176 + 150 = 326 and the two gaps 16. From 1000 that leaves 658; from
  // 560 it leaves 218, under the minimum, so 220 is used and the columns run wider than the space.
  for (const Case& c : {Case{1000, 1000 - 326 - 2 * 8}, Case{560, 220}, Case{0, 220}}) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(column_widths(columns, c.available, 8), (std::vector<float>{c.first, 176, 150}));
  }
}

// A 600-point window holding one table: a 30-point header and 50-point rows, columns of
// (rest, at least 100), 120 and 80.
struct Harness {
  tovik_window::Context ctx;
  std::string long_text = "A cell text far too long for its column, running into the next one";
  std::vector<Rect> cells;
  std::vector<float> widths;
  Rect centred;
  Rect elided;
  bool row_hovered = false;

  Harness() { ctx.set_recording(true); }
  void frame(std::vector<InputEvent> events = {}) {
    RawInput in;
    in.screen_size = Vec2{600, 400};
    in.events = std::move(events);
    ctx.run(in, [&](Context& c) {
      c.central_panel([&](tovik_window::Ui& ui) {
        Area area(ui);
        // Set before the table is built, as the layout depends on it: two gaps of 10 take 20 from
        // the first column, and the 4 starts the row at 30 + 4 = 34.
        area.style_mut().spacing.item_spacing = {10, 4};
        Table table(area, Columns{100, {120, 80}, std::nullopt}, 30, 50);
        widths = table.widths();
        cells.clear();
        table.header([&](Row& row) {
          for (int i = 0; i < 3; ++i) {
            cells.push_back(row.cell_rect(i));
            row.cell([](Area&) {});
          }
        });
        table.row([&](Row& row) {
          cells.push_back(row.cell_rect(0));
          row.cell([&](Area& cell) {
            centred = cell.reserve({20, 20});
            label(cell, LayoutJob::single(long_text, {}, tovik_window::Color32::white()));
          });
          cells.push_back(row.cell_rect(1));
          row_hovered = row.hovered();
          row.cell([&](Area& cell) {
            elided = elided_label(cell, LayoutJob::single(long_text, {}, tovik_window::Color32::white())).rect;
          });
        });
      });
    });
  }
};

TEST(Table, CellsGoLeftToRightCentredAndClipWhatTheyDraw) {
  Harness h;
  h.frame();
  EXPECT_EQ(h.widths, (std::vector<float>{600 - 200 - 20, 120, 80}));
  ASSERT_EQ(h.cells.size(), 5u);
  EXPECT_EQ(h.cells[0], (Rect{{0, 0}, {380, 30}}));
  EXPECT_EQ(h.cells[1], (Rect{{390, 0}, {510, 30}}));
  EXPECT_EQ(h.cells[2], (Rect{{520, 0}, {600, 30}}));
  const Rect first = h.cells[3];
  EXPECT_EQ(first, (Rect{{0, 34}, {380, 84}}));
  // A 20-point item in a 50-point row has (50 - 20) / 2 = 15 points above it.
  EXPECT_EQ(h.centred, Rect::from_min_size({0, 34 + 15}, {20, 20}));

  // The long text runs past its column's edge; what is drawn is clipped there.
  const auto& shapes = h.ctx.shapes();
  // Comparing the whole text finds the first cell's label, since the elided cell draws a shortened
  // one.
  const auto cut = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) {
    return s.kind == Shape::Kind::Text && s.text == h.long_text;
  });
  ASSERT_NE(cut, shapes.end());
  EXPECT_GT(cut->rect.max.x, first.max.x);
  EXPECT_EQ(cut->clip, first);
}

TEST(Table, AnElidedCellIsCutWithAnEllipsisAndShowsItsWholeTextOnHover) {
  Harness h;
  h.frame();
  const Rect column = h.cells[4];
  EXPECT_LE(h.elided.max.x, column.max.x);
  const auto runs_of = [&](auto pred) {
    std::string out;
    // Joins the matching texts in drawing order, so the checks hold even if a label is recorded as
    // several shapes.
    for (const Shape& s : h.ctx.shapes()) {
      if (s.kind == Shape::Kind::Text && pred(s)) out += s.text;
    }
    return out;
  };
  const std::string in_cell = runs_of([&](const Shape& s) { return s.clip == column; });
  EXPECT_TRUE(in_cell.ends_with("\u2026"));
  EXPECT_LT(in_cell.size(), h.long_text.size());
  const auto nodes = h.ctx.access_nodes();
  EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.label == h.long_text; }));

  h.frame({InputEvent::moved(h.elided.center())});
  h.frame();
  EXPECT_TRUE(h.row_hovered);
  // The header cells draw nothing, so leaving out text clipped to either row cell leaves just the
  // hover text.
  EXPECT_EQ(runs_of([&](const Shape& s) { return s.clip != column && s.clip != h.cells[3]; }),
            h.long_text);
}

}  // namespace
}  // namespace tovik_ui::table
