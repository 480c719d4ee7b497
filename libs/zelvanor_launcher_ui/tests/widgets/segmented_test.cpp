/*
 * Draws the joined cells of the theme choice and the view toggle, then checks their layout,
 * colours and reaction to the pointer. The chosen value lives outside the widget: each frame draws
 * from it and a click writes it back, so a test reads the result from its own variable. Nodes give
 * a cell's place and selected state, while shapes give what was painted in the last frame.
 */
#include <gtest/gtest.h>

#include "harness.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace widgets = zelvanor_launcher_ui::widgets;
namespace theme = zelvanor_launcher_ui::theme;
namespace i18n = zelvanor_launcher_ui::i18n;
using tovik_window::Color32;
using tovik_window::Shape;
using tovik_window::Vec2;
using widget_test::Harness;

namespace {

// The body captures this, so a copy would go on drawing with the first object's value and palette.
struct ThemeCells : Harness {
  theme::ThemeChoice value = theme::ThemeChoice::System;
  // Stays set once a frame reports a change, as a click spans several frames and the last may
  // report none. A test clears it before the step it checks.
  bool changed = false;
  ThemeCells() {
    // Only a default: a test may set another flow before its first frame.
    flow = tovik_ui::Flow::LeftToRight;
    // Whether any frame since the last look reported a change.
    body = [this](tovik_ui::Area& a) { changed |= widgets::cells_apart(a, palette(), value, widgets::theme_cells()); };
  }
};

TEST(CellsApart, SelectedCellIsInvertedAndEachCellIsItsLabelPlus24) {
  ThemeCells c;
  c.frame();
  const auto& p = c.palette();
  const auto system = c.node("Match system");
  const auto dark = c.node("Dark");
  const auto light = c.node("Light");
  ASSERT_TRUE(system && dark && light);
  EXPECT_TRUE(system->selected);
  EXPECT_FALSE(dark->selected);
  EXPECT_EQ(c.fill_of(system->rect), p.inverse);
  EXPECT_FALSE(c.fill_of(dark->rect));
  // The cell paints its label in capitals while the node keeps the plain spelling, which is how
  // "DARK" in the cell and "Dark" in the tooltip are told apart below.
  const auto label = c.text("MATCH SYSTEM");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->color, p.on_inverse);
  EXPECT_EQ(label->font.family, "mono");
  EXPECT_EQ(c.text("DARK")->color, p.text_muted);
  // The 24 is 12 on each side of the text, as the check of the label's left edge shows.
  EXPECT_FLOAT_EQ(system->rect.width(), label->rect.width() + 24);
  EXPECT_FLOAT_EQ(system->rect.height(), 34);
  EXPECT_FLOAT_EQ(label->rect.min.x, system->rect.min.x + 12);
  // Joined: no gap; one outer border and one divider between each pair of neighbours.
  EXPECT_EQ(dark->rect.min.x, system->rect.max.x);
  // Looks for one stroke around the rectangle from the first cell's top left to the last cell's
  // bottom right.
  EXPECT_TRUE(c.stroke_of({system->rect.min, light->rect.max}));
  const auto dividers = c.shapes(Shape::Kind::Line);
  ASSERT_EQ(dividers.size(), 2u);
  EXPECT_EQ(dividers[0].points[0].x, dark->rect.min.x);
  EXPECT_EQ(dividers[1].points[0].x, light->rect.min.x);
  EXPECT_EQ(dividers[0].color, p.line);

  c.frame({tovik_window::InputEvent::moved(dark->rect.center())});
  // Draws once more after the pointer's move, so that the checks read a settled hover state.
  c.frame();
  EXPECT_EQ(c.fill_of(dark->rect), p.bg_alt);
  EXPECT_EQ(c.text("DARK")->color, p.text_strong);
  EXPECT_TRUE(c.text("Dark"));  // the tooltip
}

TEST(CellsApart, ClickingAnotherCellChangesTheValueAndTheSelectedOneNothing) {
  ThemeCells c;
  c.frame();
  const auto system = c.node("Match system")->rect;
  const auto light = c.node("Light")->rect;
  c.changed = false;
  c.click(system.center());
  EXPECT_FALSE(c.changed);
  EXPECT_EQ(c.value, theme::ThemeChoice::System);
  c.click(light.center());
  EXPECT_TRUE(c.changed);
  EXPECT_EQ(c.value, theme::ThemeChoice::Light);
}

TEST(CellsApart, LongerTranslationsGrowTheirCellAndRightToLeftStillReadsInOrder) {
  ThemeCells english;
  english.frame();
  // The language is global and labels are read while drawing, so the English cells are drawn
  // before the switch. English is restored before the first assertion, so a failed one cannot
  // leave Russian set for later tests.
  i18n::set_current(*i18n::Lang::from_code("ru"));
  ThemeCells russian;
  russian.flow = tovik_ui::Flow::RightToLeft;
  russian.frame();
  i18n::set_current(i18n::Lang::english());
  const auto first = russian.node("Как в системе");
  const auto second = russian.node("Тёмная");
  const auto third = russian.node("Светлая");
  ASSERT_TRUE(first && second && third);
  // The cells keep their order from left to right: first, second, third. Only the row as a whole
  // moves to the right edge.
  EXPECT_LT(first->rect.max.x, third->rect.max.x);
  EXPECT_EQ(first->rect.max.x, second->rect.min.x);
  EXPECT_EQ(third->rect.max.x, 800);  // the right-to-left row starts at the right edge
  EXPECT_GT(first->rect.width(), english.node("Match system")->rect.width());
  const auto dividers = russian.shapes(Shape::Kind::Line);
  ASSERT_EQ(dividers.size(), 2u);
  // In this flow the divider between the second and third cells comes first in the list, then the
  // one between the first and second.
  EXPECT_EQ(dividers[0].points[0].x, second->rect.max.x);
  EXPECT_EQ(dividers[1].points[0].x, first->rect.max.x);
}

TEST(ViewToggle, GridLeftOfTableInEitherDirectionAndAClickSetsTheView) {
  for (auto flow : {tovik_ui::Flow::LeftToRight, tovik_ui::Flow::RightToLeft}) {
    Harness h;
    h.flow = flow;
    // Declared outside the body, so the view a click sets is still there in the next frame.
    zelvanor_launcher_ui::settings::ViewMode view = zelvanor_launcher_ui::settings::ViewMode::Grid;
    auto body = [&](tovik_ui::Area& a) { zelvanor_launcher_ui::views::view_toggle(a, view); };
    h.frame(body);
    const auto grid = h.node("Show apps as cards");
    const auto table = h.node("Show apps as a table");
    ASSERT_TRUE(grid && table);
    EXPECT_EQ(grid->rect.max.x, table->rect.min.x);
    EXPECT_EQ(grid->rect.size(), (Vec2{34, 34}));
    EXPECT_TRUE(grid->selected);
    // The grid picture: four 6-point squares in the selected cell's ink.
    int squares = 0;
    // Colour and width together pick the squares out of the frame's other filled rectangles.
    for (const Shape& s : h.shapes(Shape::Kind::FilledRect)) {
      if (s.color == h.palette().on_inverse && s.rect.width() == 6) ++squares;
    }
    EXPECT_EQ(squares, 4);
    // The divider between the two cells is the only Line in the frame, so neither picture may be
    // drawn with one.
    EXPECT_EQ(h.shapes(Shape::Kind::Line).size(), 1u);
    h.click(table->rect.center(), body);
    EXPECT_EQ(view, zelvanor_launcher_ui::settings::ViewMode::Table);
    // A second click on the selected cell must not flip the view back to the grid.
    h.click(table->rect.center(), body);
    EXPECT_EQ(view, zelvanor_launcher_ui::settings::ViewMode::Table);
  }
}

}  // namespace
