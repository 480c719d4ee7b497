#include <gtest/gtest.h>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_window/context.hpp"

namespace tovik_ui::combo {
namespace {

using tovik_window::InputEvent;
using tovik_window::RawInput;
using tovik_window::Role;

// The spacing the launcher's theme gives: 34-point widgets, 12/6 button padding, 4-point menu
// margins and a 10-point gap before the marker.
using tovik_window::Margin;

tovik_window::Style themed() {
  tovik_window::Style s = tovik_window::Style::for_theme(tovik_window::Theme::Dark);
  s.spacing.interact_size.y = 34;
  s.spacing.button_padding = {12, 6};
  s.spacing.menu_margin = Margin::same(4);
  s.spacing.icon_spacing = 10;
  s.visuals.window_stroke = {1, tovik_window::Color32::white()};
  return s;
}

// A window with one selector whose top edge is at `button_y`; its list has `choices` rows of 30
// points, and choosing one records it.
struct Harness {
  tovik_window::Context ctx;
  Vec2 screen{400, 600};
  float button_y = 10;
  int choices = 3;
  std::optional<float> height;
  std::optional<CloseBehavior> close;
  std::optional<int> chosen;
  ComboResponse last;
  std::vector<Rect> choice_rects;
  std::vector<Id> choice_ids;
  bool button_after = false;  // a plain button under the selector
  Id after_id;
  bool repaint = false;  // the last frame asked for another

  Harness() {
    ctx.set_style_of(tovik_window::Theme::Dark, themed());
    ctx.set_recording(true);
  }

  void frame(std::vector<InputEvent> events = {}) {
    RawInput in;
    in.screen_size = screen;
    in.events = std::move(events);
    const tovik_window::FullOutput out = ctx.run(in, [&](Context& c) {
      c.central_panel([&](tovik_window::Ui& ui) {
        Area area(ui);
        area.add_space(button_y);
        ComboBox combo;
        combo.selected_text = styled("Name (A–Z)");
        combo.width = 190;
        combo.height = height;
        combo.close_behavior = close;
        combo.id_salt = 7;
        choice_rects.clear();
        choice_ids.clear();
        last = show_ui(combo, area, [&](Area& list) {
          for (int i = 0; i < choices; ++i) {
            const Response r = list.allocate({list.available_size().x, 30}, Sense::Click);
            choice_rects.push_back(r.rect);
            choice_ids.push_back(r.id);
            if (r.clicked) chosen = i;
          }
        });
        if (button_after) after_id = area.allocate({60, 30}, Sense::Click).id;
      });
    });
    repaint = out.repaint_after.has_value();
  }
  void click(Vec2 at) {
    frame({InputEvent::moved(at)});
    frame({InputEvent::button_event(at, true)});
    frame({InputEvent::button_event(at, false)});
  }
  void click_button() { click(last.response.rect.center()); }
  void tab(tovik_window::Modifiers m = tovik_window::Modifiers::NONE) {
    frame({InputEvent::key_event(tovik_window::Key::Tab, true, m)});
    frame({InputEvent::key_event(tovik_window::Key::Tab, false, m)});
  }
  Id popup() const { return popup_id(last.response.id); }
  std::optional<Rect> popup_rect() { return popup::last_shown(ctx, popup())->rect; }
  bool open() { return popup::is_open(ctx, popup()); }
};

TEST(Combo, ClosedShowsOnlyTheButtonAtItsWidthAndReportsIt) {
  Harness h;
  h.frame();
  EXPECT_FALSE(h.last.popup_shown);
  EXPECT_EQ(h.last.response.rect.width(), 190);
  EXPECT_EQ(h.last.response.rect.height(), 34);
  ASSERT_EQ(h.ctx.access_nodes().size(), 1u);
  EXPECT_EQ(h.ctx.access_nodes()[0].role, Role::ComboBox);
  EXPECT_EQ(h.ctx.access_nodes()[0].label, "Name (A–Z)");
  // The marker: a filled downward triangle, 0.7 by 0.45 of a 14-point square at the right.
  const auto& shapes = h.ctx.shapes();
  const auto tri = std::find_if(shapes.begin(), shapes.end(),
                                [](const auto& s) { return s.kind == tovik_window::Shape::Kind::FilledConvex; });
  ASSERT_NE(tri, shapes.end());
  EXPECT_NEAR(tri->points[1].x - tri->points[0].x, 9.8, 1e-4);
  EXPECT_NEAR(tri->points[2].y - tri->points[0].y, 6.3, 1e-4);
  EXPECT_NEAR(tri->points[1].x, h.last.response.rect.max.x - 12 - 2.1, 1e-4);
}

TEST(Combo, OpensOnClickAndClosesOnTheButtonEscapeOrAChoice) {
  Harness h;
  h.frame();
  h.click_button();
  ASSERT_TRUE(h.last.popup_shown);  // the click that opened it did not close it
  h.frame();
  EXPECT_TRUE(h.last.popup_shown);
  // Exactly as wide as the button, placed right under it.
  EXPECT_EQ(h.popup_rect()->width(), h.last.response.rect.width());
  EXPECT_EQ(h.popup_rect()->min, (Vec2{h.last.response.rect.min.x, h.last.response.rect.max.y}));

  h.click_button();
  EXPECT_FALSE(h.open());
  EXPECT_FALSE(h.last.popup_shown);

  h.click_button();
  h.frame();
  ASSERT_TRUE(h.open());
  h.frame({InputEvent::key_event(tovik_window::Key::Escape, true)});
  h.frame({InputEvent::key_event(tovik_window::Key::Escape, false)});
  EXPECT_FALSE(h.open());

  h.click_button();
  h.frame();
  h.click(h.choice_rects.at(1).center());
  EXPECT_EQ(h.chosen, 1);
  EXPECT_FALSE(h.open());
}

TEST(Combo, CloseRulesForClicksInsideAndOutside) {
  struct Case {
    std::optional<CloseBehavior> rule;
    bool inside_closes;
    bool outside_closes;
  };
  const Case cases[] = {{std::nullopt, true, true},
                        {CloseBehavior::CloseOnClickOutside, false, true},
                        {CloseBehavior::IgnoreClicks, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.rule.value_or(CloseBehavior::CloseOnClick)));
    Harness h;
    h.close = c.rule;
    h.frame();
    h.click_button();
    h.frame();
    h.click(h.choice_rects.at(0).center());
    EXPECT_EQ(h.open(), !c.inside_closes);
    if (!h.open()) {
      h.click_button();
      h.frame();
    }
    h.click({390, 590});
    EXPECT_EQ(h.open(), !c.outside_closes);
  }
}

// Tab goes from the face through the choices; the keyboard taking the focus past both, either
// way, closes the list.
TEST(Combo, TheKeyboardLeavingTheFaceAndTheListClosesIt) {
  Harness h;
  h.choices = 2;
  h.button_after = true;
  h.frame();
  h.click_button();
  h.frame();
  ASSERT_TRUE(h.open());
  ASSERT_EQ(h.ctx.focused(), h.last.response.id);
  h.tab(tovik_window::Modifiers::SHIFT);  // round the start to the button under it
  EXPECT_EQ(h.ctx.focused(), h.after_id);
  EXPECT_FALSE(h.open());

  h.click_button();
  h.frame();
  ASSERT_TRUE(h.open());
  for (const std::size_t choice : {0u, 1u}) {
    h.tab();
    EXPECT_EQ(h.ctx.focused(), h.choice_ids.at(choice));
    EXPECT_TRUE(h.open()) << choice;
  }
  h.tab();
  EXPECT_EQ(h.ctx.focused(), h.after_id);
  EXPECT_FALSE(h.open());
  EXPECT_FALSE(h.last.popup_shown);
}

TEST(Combo, NearTheBottomItMovesAboveOnTheNextFrameAndStaysThereUntilClosed) {
  Harness h;
  h.choices = 10;  // 300 points of choices, more than the 200 limit
  h.button_y = 450;
  h.frame();
  h.click_button();
  // Opening frame: placed where the toolkit puts it, below.
  EXPECT_GE(h.popup_rect()->min.y, h.last.response.rect.max.y);
  h.frame();
  const Rect above = *h.popup_rect();
  EXPECT_EQ(above.max.y, h.last.response.rect.min.y);
  EXPECT_EQ(above.height(), 200 + 10);  // the list limit plus the frame
  // A taller window gives room below, but the side is kept while open.
  h.screen = {400, 1200};
  h.frame();
  h.frame();
  EXPECT_EQ(h.popup_rect()->max.y, h.last.response.rect.min.y);
  // Chosen afresh at the next opening.
  h.click_button();
  h.click_button();
  h.frame();
  EXPECT_EQ(h.popup_rect()->min.y, h.last.response.rect.max.y);
}

TEST(Combo, WithoutRoomOnEitherSideTheListFitsTheSpaceAndScrolls) {
  Harness h;
  h.choices = 20;
  h.height = 390;
  h.screen = {400, 334};
  h.button_y = 150;  // 150 above, 150 below
  h.frame();
  h.click_button();
  h.frame();
  h.frame();
  const Rect r = *h.popup_rect();
  EXPECT_EQ(r.min.y, h.last.response.rect.max.y);  // stays on its first side
  EXPECT_EQ(r.height(), 150);                       // 150 - 10 of list and the frame
  // The list is shorter than its rows: it scrolls.
  EXPECT_GT(h.choice_rects.back().max.y, r.max.y);
}

// The opening frame gives the list all the room there is; the frames after it, which the popup asks
// for itself, bring it to its rows' height: a window left alone shows it so.
TEST(Combo, AShortListSettlesAtItsRowsHeightAskingForTheFramesItTakes) {
  Harness h;
  h.choices = 3;
  h.height = 390;
  h.screen = {1120, 760};
  h.button_y = 341;
  h.frame();
  h.click_button();
  int passes = 0;
  while (h.repaint && passes < 6) {
    h.frame();
    ++passes;
  }
  EXPECT_LT(passes, 6) << "it settles";
  const Rect r = *h.popup_rect();
  EXPECT_EQ(r.min.y, h.last.response.rect.max.y);
  EXPECT_EQ(r.height(), h.choice_rects.back().max.y - h.choice_rects.front().min.y + 10);  // the rows and the frame
  EXPECT_LT(r.height(), 3 * 40);
}

}  // namespace
}  // namespace tovik_ui::combo
