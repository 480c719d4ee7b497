/*
 * Clicks through a popup menu and a list of selectable rows, then checks the returned state, the
 * shapes drawn and the accessibility nodes. The draw callbacks store responses in variables that a
 * later pass overwrites, while the counters add up. Click positions come from an earlier pass, so
 * a frame has to run before the first click.
 */
#include <gtest/gtest.h>

#include "frames.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/popup.hpp"

namespace tovik_ui::menu {
namespace {

using testing::Frames;
using tovik_window::Role;
using tovik_window::Shape;

// A "…" button with a menu of two items and a separator between them.
struct MoreMenu {
  Response button;
  bool shown = false;
  int opened = 0;
  int removed = 0;
  Rect open_rect;
  Rect menu_rect;
  // f comes last so that the members its callback writes exist before it; the callback holds this,
  // so a MoreMenu must stay where it was built.
  Frames f{[this](Area& area) {
    area.add_space(20);
    button = area.allocate({34, 34}, Sense::Click);
    shown = popup_menu(area, button, 200, [&](Area& m) {
      if (item(m, "Open").clicked) ++opened;
      separator(m);
      open_rect = m.used();
      if (item(m, "Uninstall…", tovik_window::Color32::rgb(200, 40, 40)).clicked) ++removed;
      menu_rect = m.max_rect();
    });
  }};
  // Needs the item drawn in the latest pass: node() gives null for a label it does not find, and
  // the result is dereferenced.
  Rect item_rect(std::string_view label) const { return f.node(Role::Button, label)->rect; }
};

TEST(Menu, AButtonTogglesItAndAClickOutsideOrAnItemThatActsClosesIt) {
  MoreMenu m;
  m.f.frame();
  EXPECT_FALSE(m.shown);
  m.f.click(m.button.rect.center());
  ASSERT_TRUE(m.shown);
  m.f.frame();
  EXPECT_GE(m.menu_rect.width(), 200);
  // The second click of the button closes it.
  m.f.click(m.button.rect.center());
  EXPECT_FALSE(m.shown);

  // An item acts once and closes the menu.
  m.f.click(m.button.rect.center());
  m.f.frame();
  m.f.click(m.item_rect("Open").center());
  EXPECT_EQ(m.opened, 1);
  // The item counts its click in the release pass; shown is checked after one more pass, when
  // popup_menu has run again.
  m.f.frame();
  EXPECT_FALSE(m.shown);

  // A click outside closes it without acting.
  m.f.click(m.button.rect.center());
  m.f.frame();
  ASSERT_TRUE(m.shown);
  m.f.click({700, 500});
  m.f.frame();
  EXPECT_FALSE(m.shown);
  EXPECT_EQ(m.removed, 0);
}

TEST(Menu, ItemsTakeTheirColourAndTheSeparatorIsAQuietLine) {
  MoreMenu m;
  m.f.frame();
  m.f.click(m.button.rect.center());
  m.f.frame();
  const auto* red = m.f.text_shape("Uninstall…");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->color, tovik_window::Color32::rgb(200, 40, 40));
  const tovik_window::Stroke line = m.f.ctx.style().visuals.widgets.noninteractive.bg_stroke;
  const auto& shapes = m.f.ctx.shapes();
  // The separator is a filled rectangle 1 point high, not a stroke. The y limits put it strictly
  // between the two items, so a line of the same colour elsewhere does not count.
  EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) {
    return s.kind == Shape::Kind::FilledRect && s.color == line.color && s.rect.height() == 1 &&
           s.rect.min.y > m.item_rect("Open").max.y && s.rect.max.y < m.item_rect("Uninstall…").min.y;
  }));
}

TEST(Selectable, RowsShowTheirStateKeepTheirHeightAndDisabledOnesIgnoreThePointer) {
  std::vector<Response> rows;
  Frames f([&](Area& area) {
    area.set_width(300);
    area.set_item_spacing(0);
    // The callback runs once a pass, so without this the rows would pile up and rows[0] to rows[2]
    // would stay those of the first pass.
    rows.clear();
    auto row = [](bool selected, bool enabled) {
      Row r;
      r.selected = selected;
      r.enabled = enabled;
      r.min_height = 42;
      return r;
    };
    rows.push_back(selectable(area, "Latest release", row(true, true)));
    rows.push_back(selectable(area, "Nightly (none published yet)", row(false, false)));
    rows.push_back(selectable(area, "v1.3.0", row(false, true)));
  });
  f.frame();
  ASSERT_EQ(rows.size(), 3u);
  for (const Response& r : rows) EXPECT_EQ(r.rect.size(), (Vec2{300, 42}));
  EXPECT_EQ(rows[1].rect.min.y, rows[0].rect.max.y);  // stacked without gaps
  const tovik_window::Visuals& v = f.ctx.style().visuals;
  EXPECT_EQ(f.text_shape("Latest release")->color, v.selection_stroke.color);
  EXPECT_EQ(f.text_shape("Nightly (none published yet)")->color, v.widgets.noninteractive.fg_stroke.color);
  EXPECT_TRUE(f.node(Role::ListItem, "Latest release")->selected);
  EXPECT_FALSE(f.node(Role::ListItem, "Nightly (none published yet)")->enabled);

  const Rect off = rows[1].rect;
  f.click(off.center());
  // The pointer still rests on the row after the release, so hovered is false because the row is
  // disabled.
  EXPECT_FALSE(rows[1].clicked);
  EXPECT_FALSE(rows[1].hovered);
  f.click(rows[2].rect.center());
  EXPECT_TRUE(rows[2].clicked);
  const auto& shapes = f.ctx.shapes();
  EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) {
    return s.kind == Shape::Kind::FilledRect && s.rect == rows[2].rect && s.color == v.widgets.hovered.weak_bg_fill;
  }));
}

}  // namespace
}  // namespace tovik_ui::menu
