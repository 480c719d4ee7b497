#include <gtest/gtest.h>

#include "harness.hpp"
#include "tovik_ui/popup.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace widgets = zelvanor_launcher_ui::widgets;
using tovik_window::InputEvent;
using tovik_window::Rect;
using tovik_window::Response;
using tovik_window::Vec2;
using widget_test::Harness;

namespace {

// The button at the top left with two items: "Keep" does nothing, "Act" closes the menu as
// every acting item does.
struct Menu {
  Harness h;
  Response button;
  std::optional<Rect> keep, act;
  std::optional<Rect> popup;  // where the menu showed in the last pass
  int acted = 0;

  Menu() {
    h.body = [this](tovik_ui::Area& a) {
      keep.reset();
      act.reset();
      a.add_space(40);
      button = widgets::more_menu(a, "More actions for Orvo", [this](tovik_ui::Area& m) {
        keep = m.allocate({m.available_size().x, 30}, tovik_window::Sense::Click).rect;
        const Response r = m.allocate({m.available_size().x, 30}, tovik_window::Sense::Click);
        act = r.rect;
        if (r.clicked) {
          ++acted;
          tovik_ui::popup::close(m.ctx());
        }
      });
      popup.reset();
      const auto s = tovik_ui::popup::last_shown(a.ctx(), widgets::more_menu_popup(button.id));
      if (s && s->frame == tovik_ui::popup::pass_number()) popup = s->rect;
    };
    h.frame();
  }
  bool open() { return tovik_ui::popup::is_open(h.ctx, widgets::more_menu_popup(button.id)); }
  std::optional<Rect> shown() const { return popup; }
  void click_button() { h.click(button.rect.center()); }
};

TEST(MoreMenu, IsAFramedEllipsisAnnouncedByItsLabelWithNoHoverText) {
  Menu m;
  EXPECT_GE(m.button.rect.width(), 34);
  EXPECT_EQ(m.button.rect.height(), 34);
  const auto node = m.h.node("More actions for Orvo");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, tovik_window::Role::Button);
  const auto dots = m.h.text("\u2026");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->color, m.h.palette().text_muted);
  EXPECT_FLOAT_EQ(dots->font.size, 15);
  EXPECT_EQ(m.h.stroke_of(m.button.rect)->color, m.h.palette().line_strong);

  m.h.hover(m.button.rect.center(), m.h.body);
  m.h.frame();
  std::size_t texts = 0;
  for (const auto& s : m.h.ctx.shapes()) texts += s.kind == tovik_window::Shape::Kind::Text ? 1 : 0;
  EXPECT_EQ(texts, 1u);  // the ellipsis, no tooltip
  EXPECT_FALSE(m.open());
  EXPECT_FALSE(m.keep);
}

TEST(MoreMenu, OpensBelowTheButtonAtLeast200Wide) {
  Menu m;
  m.click_button();
  ASSERT_TRUE(m.open());
  // It asks for passes until its height holds, then for none: the window's own loop settles it.
  int passes = 0;
  while (m.h.out.repaint_after && passes < 5) {
    m.h.frame();
    ++passes;
  }
  EXPECT_LT(passes, 5);
  const auto popup = m.shown();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->min, (Vec2{m.button.rect.min.x, m.button.rect.max.y}));
  ASSERT_TRUE(m.keep);
  EXPECT_GE(m.keep->width(), 200);
  EXPECT_TRUE(popup->contains(m.keep->center()));
  // As high as its items and its margin, not the room it was first given.
  EXPECT_GE(popup->max.y, m.act->max.y);
  EXPECT_LE(popup->max.y, m.act->max.y + 8);
}

TEST(MoreMenu, ClosesOnASecondClickAnOutsideClickEscapeOrAnActingItem) {
  struct Case {
    const char* how;
    std::function<void(Menu&)> act;
    bool closes;
    int acted;
  };
  const Case cases[] = {
      {"second click", [](Menu& m) { m.click_button(); }, true, 0},
      {"outside", [](Menu& m) { m.h.click({700, 500}); }, true, 0},
      {"item that keeps it", [](Menu& m) { m.h.click(m.keep->center()); }, false, 0},
      {"item that acts", [](Menu& m) { m.h.click(m.act->center()); }, true, 1},
      {"escape",
       [](Menu& m) {
         m.h.frame({InputEvent::key_event(tovik_window::Key::Escape, true)});
         m.h.frame({InputEvent::key_event(tovik_window::Key::Escape, false)});
       },
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Menu m;
    m.click_button();
    m.h.frame();
    ASSERT_TRUE(m.open());
    ASSERT_TRUE(m.keep);
    c.act(m);
    m.h.frame();
    EXPECT_EQ(m.open(), !c.closes);
    EXPECT_EQ(m.shown().has_value(), !c.closes);
    EXPECT_EQ(m.acted, c.acted);
  }
}

// Under the button, over it, beside it moved up, or scrolling on the roomier side; measured out of
// sight before its list's height is known. A 1120 x 760 window, a menu 210 wide with a 10-point frame.
TEST(MoreMenu, ThePlaceKeepsTheWholeMenuInTheWindowWhereverItCan) {
  using widgets::MenuPlace;
  const Rect window{{0, 0}, {1120, 760}};
  const auto button = [](float x, float y) { return Rect{{x, y}, {x + 34, y + 34}}; };
  struct Case {
    const char* where;
    Rect button;
    std::optional<float> list;
    Rect window;
    MenuPlace place;
  };
  const Case cases[] = {
      {"room below", button(680, 100), 300, window, {{680, 134}, 300}},
      {"room below, at the right edge", button(1086, 100), 300, window, {{910, 134}, 300}},
      {"room above only", button(680, 600), 300, window, {{680, 290}, 300}},
      {"neither: beside it, moved up", button(680, 378), 433, window, {{714, 317}, 433}},
      {"neither, at the right edge: to its left", button(1086, 378), 433, window, {{876, 317}, 433}},
      {"neither, near the top: beside it at its top", button(680, 200), 433, Rect{{0, 0}, {1120, 640}}, {{714, 197}, 433}},
      {"taller than the window: the roomier side scrolls", button(340, 180), 433, Rect{{0, 0}, {720, 400}},
       {{340, 214}, 176}},
      {"taller than the window, more room above", button(340, 230), 433, Rect{{0, 0}, {720, 400}}, {{340, 0}, 220}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(widgets::menu_place(c.button, 210, c.list, 10, c.window), c.place);
  }
  const MenuPlace measuring = widgets::menu_place(button(680, 378), 210, std::nullopt, 10, window);
  EXPECT_LT(measuring.at.y + measuring.list_height, 0) << "out of sight";
}

// The menu of a card in the middle of a 1120 x 760 window: neither under nor over the button is
// there room for its eleven items, so it shows beside the button, every item inside the window,
// from its first frame on screen.
TEST(MoreMenu, AMenuTallerThanEitherSideShowsWholeBesideTheButton) {
  Harness h;
  h.screen = {1120, 760};
  Response button;
  std::vector<Rect> items;
  h.body = [&](tovik_ui::Area& a) {
    a.add_space(378);
    items.clear();
    button = widgets::more_menu(a, "More actions for Orvo", [&](tovik_ui::Area& m) {
      for (int i = 0; i < 11; ++i) items.push_back(m.allocate({m.available_size().x, 34}, tovik_window::Sense::Click).rect);
    });
  };
  h.frame();
  h.click(button.rect.center());
  const Rect whole{{0, 0}, h.screen};
  int passes = 0;
  while (h.out.repaint_after && passes < 6) {
    for (const Rect& r : items) {
      if (r.min.y > -1000) {
        EXPECT_TRUE(whole.contains(r.min) && whole.contains(r.max)) << "never shown cut off";
      }
    }
    h.frame();
    ++passes;
  }
  EXPECT_LT(passes, 6);
  ASSERT_EQ(items.size(), 11u);
  for (const Rect& r : items) {
    EXPECT_GE(r.min.y, 0);
    EXPECT_LE(r.max.y, 760);
    EXPECT_GE(r.min.x, button.rect.max.x) << "beside the button, not over it";
  }
}

// At the right end of a row the menu moves left to stay in the window, its top still under the
// button.
TEST(MoreMenu, AtTheRightEdgeTheMenuStaysInTheWindow) {
  Harness h;
  Response button;
  std::optional<Rect> item;
  h.flow = tovik_ui::Flow::RightToLeft;
  h.body = [&](tovik_ui::Area& a) {
    button = widgets::more_menu(a, "More actions for Orvo", [&](tovik_ui::Area& m) {
      item = m.allocate({m.available_size().x, 30}, tovik_window::Sense::Click).rect;
    });
  };
  h.frame();
  ASSERT_FLOAT_EQ(button.rect.max.x, h.screen.x);
  h.click(button.rect.center());
  h.frame();
  h.frame();
  ASSERT_TRUE(item);
  EXPECT_LE(item->max.x, h.screen.x);
  EXPECT_GE(item->width(), 200);
  EXPECT_GE(item->min.y, button.rect.max.y);
}

// Two menus on one page: opening the second closes the first, as one popup is open at a time.
TEST(MoreMenu, OpeningAnotherMenuClosesTheFirst) {
  Harness h;
  Response first, second;
  h.flow = tovik_ui::Flow::LeftToRight;
  h.body = [&](tovik_ui::Area& a) {
    first = widgets::more_menu(a, "More actions for Orvo", [](tovik_ui::Area&) {});
    a.add_space(300);
    second = widgets::more_menu(a, "More actions for Benlo", [](tovik_ui::Area&) {});
  };
  h.frame();
  h.click(first.rect.center());
  h.frame();
  h.click(second.rect.center());
  h.frame();
  EXPECT_FALSE(tovik_ui::popup::is_open(h.ctx, widgets::more_menu_popup(first.id)));
  EXPECT_TRUE(tovik_ui::popup::is_open(h.ctx, widgets::more_menu_popup(second.id)));
}

}  // namespace
