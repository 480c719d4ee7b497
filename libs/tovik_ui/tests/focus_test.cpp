/*
 * Checks keyboard focus on one board of controls: the order Tab follows, which keys click, when
 * the ring shows, how a text field shares the keyboard, and how a modal confines Tab. Drawing the
 * board records each control's id and rectangle under its name, so the tests can compare focus by
 * name and click by position. Keys go in as separate press and release frames, and the state is
 * read after the release.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frames.hpp"
#include "tovik_ui/modal.hpp"
#include "tovik_ui/text_field.hpp"
#include "tovik_window/a11y.hpp"

namespace tovik_ui {
namespace {

using testing::Frames;
using tovik_window::InputEvent;
using tovik_window::Key;
using tovik_window::Modifiers;
using tovik_window::Shape;

// A row of buttons, a right-to-left row (drawn from the right: "Close" first, then a
// left-to-right pair), a text field and a disabled button: named buttons that count clicks.
struct Board {
  std::map<std::string, Id> ids;
  std::map<std::string, Rect> rects;
  std::map<std::string, int> clicks;
  std::string text;
  bool modal_open = false;
  // The lambda holds this board's address, so a copied board would still draw into the first one.
  Frames f{[this](Area& area) { draw(area); }};

  void button(Area& area, const std::string& name, bool enabled = true) {
    // The area's state is put back afterwards, so a disabled button does not disable what is drawn
    // after it.
    const bool was = area.enabled();
    area.set_enabled(enabled);
    const Response r = area.allocate({60, 30}, Sense::Click);
    area.set_enabled(was);
    area.ctx().access_node(tovik_window::AccessNode::of(tovik_window::Role::Button, name, r.rect, r.id));
    ids[name] = r.id;
    rects[name] = r.rect;
    if (r.clicked) ++clicks[name];
  }
  void draw(Area& area) {
    // Drawing order is One, Two, Close, Left, Right, but on screen Close stands at the far right.
    // The two orders differ so that a test can tell which one Tab follows.
    area.row(30, Flow::LeftToRight, [&](Area& row) {
      button(row, "One");
      button(row, "Two");
      row.scope(Flow::RightToLeft, [&](Area& right) {
        button(right, "Close");
        right.scope(Flow::LeftToRight, [&](Area& pair) {
          button(pair, "Left");
          button(pair, "Right");
        });
      });
    });
    text_field::TextField field;
    field.id = Id::of("focus-field");
    field.hint = "Search";
    field.width = 200;
    text_field::show(area, text, field);
    ids["Field"] = field.id;
    button(area, "Off", false);
    if (!modal_open) return;
    modal::show(area.ctx(), modal::id("focus", "dialog"), modal::dialog_frame(area.style(), 10), [&](Area& body) {
      button(body, "Yes");
      button(body, "No");
    });
  }
  // Gives an empty string when nothing has the focus and "?" when the focus is on an id the board
  // never recorded, so a stray focus fails a comparison visibly.
  std::string focused() const {
    const auto at = f.ctx.focused();
    for (const auto& [name, id] : ids) {
      if (at && *at == id) return name;
    }
    return at ? "?" : "";
  }
  void tab(Modifiers m = Modifiers::NONE) {
    f.frame({InputEvent::key_event(Key::Tab, true, m)});
    f.frame({InputEvent::key_event(Key::Tab, false, m)});
  }
  std::vector<std::string> tab_through(int steps, Modifiers m = Modifiers::NONE) {
    std::vector<std::string> seen;
    for (int i = 0; i < steps; ++i) {
      tab(m);
      seen.push_back(focused());
    }
    return seen;
  }
  // Finds the ring by its look, a stroke 2 wide in the selection colour. Another control drawn
  // with such a stroke would be mistaken for it.
  const Shape* ring() const {
    for (const Shape& s : f.ctx.shapes()) {
      if (s.kind == Shape::Kind::StrokeRect && s.width == 2 && s.color == f.ctx.style().visuals.selection_fill) return &s;
    }
    return nullptr;
  }
};

TEST(Focus, TabGoesInReadingOrderRoundTheEndsAndShiftTabGoesBack) {
  Board b;
  b.f.frame();
  EXPECT_EQ(b.focused(), "");
  // The right-to-left row is read left to right; the disabled button is no stop.
  EXPECT_EQ(b.tab_through(7), (std::vector<std::string>{"One", "Two", "Left", "Right", "Close", "Field", "One"}));
  // Six stops and seven steps left the focus on One again, so the first step back goes round the
  // start to Field.
  EXPECT_EQ(b.tab_through(3, Modifiers::SHIFT), (std::vector<std::string>{"Field", "Close", "Right"}));
  // Ctrl+Tab is not focus movement.
  b.tab(Modifiers::CTRL);
  EXPECT_EQ(b.focused(), "Right");
}

TEST(Focus, EnterAndSpaceClickTheFocusedControlOnly) {
  Board b;
  b.f.frame();
  b.tab();
  b.tab();
  ASSERT_EQ(b.focused(), "Two");
  b.f.key(Key::Enter);
  b.f.key(Key::Space);
  // One click from Enter and one from Space.
  EXPECT_EQ(b.clicks["Two"], 2);
  EXPECT_EQ(b.clicks["One"], 0);
  // With a modifier the key is something else.
  b.f.frame({InputEvent::key_event(Key::Space, true, Modifiers::CTRL)});
  b.f.frame({InputEvent::key_event(Key::Space, false, Modifiers::CTRL)});
  EXPECT_EQ(b.clicks["Two"], 2);
}

TEST(Focus, TheRingShowsForTheKeyboardAndThePointerHidesIt) {
  Board b;
  b.f.frame();
  EXPECT_EQ(b.ring(), nullptr);
  b.tab();
  ASSERT_NE(b.ring(), nullptr);
  EXPECT_EQ(b.ring()->rect, b.rects["One"]);
  const tovik_window::AccessNode* one = b.f.node(tovik_window::Role::Button, "One");
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->focused);
  EXPECT_FALSE(b.f.node(tovik_window::Role::Button, "Two")->focused);

  // A click moves the focus without a ring; Tab goes on from there.
  b.f.click(b.rects["Right"].center());
  // The centre comes from the rectangle recorded in the last frame, so the board must have been
  // drawn before a click.
  EXPECT_EQ(b.clicks["Right"], 1);
  EXPECT_EQ(b.focused(), "Right");
  EXPECT_EQ(b.ring(), nullptr);
  b.tab();
  EXPECT_EQ(b.focused(), "Close");
  EXPECT_NE(b.ring(), nullptr);
}

TEST(Focus, ATextFieldTakesTypingWhereTabLandsAndLetsTabMoveOn) {
  Board b;
  b.f.frame();
  // Field is the sixth stop, after One, Two, Left, Right and Close.
  for (int i = 0; i < 6; ++i) b.tab();
  ASSERT_EQ(b.focused(), "Field");
  b.f.type("pdf");
  EXPECT_EQ(b.text, "pdf");
  // Space types into the field and clicks nothing.
  b.f.frame({InputEvent::key_event(Key::Space, true), InputEvent::text_event(" ")});
  b.f.frame({InputEvent::key_event(Key::Space, false)});
  EXPECT_EQ(b.text, "pdf ");
  b.tab();
  EXPECT_EQ(b.focused(), "One");
  // The focus is on a button now, so the typed letter must not reach the field.
  b.f.type("x");
  EXPECT_EQ(b.text, "pdf ");
  // Clicking the field focuses it as well.
  b.f.click(b.f.node(tovik_window::Role::TextField, "Search")->rect.center());
  EXPECT_EQ(b.focused(), "Field");
  b.f.type("!");
  // The click lands to the right of the short text, which puts the caret at its end.
  EXPECT_EQ(b.text, "pdf !");
}

TEST(Focus, TheFrontModalKeepsTabAmongItsOwnControls) {
  Board b;
  b.f.frame();
  b.tab();
  ASSERT_EQ(b.focused(), "One");
  b.modal_open = true;
  b.f.frame();
  b.f.frame();
  // Two stops and three steps: the third goes round to Yes instead of out to the board behind.
  EXPECT_EQ(b.tab_through(3), (std::vector<std::string>{"Yes", "No", "Yes"}));
  b.f.key(Key::Enter);
  EXPECT_EQ(b.clicks["Yes"], 1);
  EXPECT_EQ(b.clicks["One"], 0);
  b.modal_open = false;
  b.f.frame();
  b.tab();
  // Yes is no longer drawn, so Tab starts again from the first stop. Had the focus gone back to
  // One on closing, this step would reach Two.
  EXPECT_EQ(b.focused(), "One");
}

}  // namespace
}  // namespace tovik_ui
