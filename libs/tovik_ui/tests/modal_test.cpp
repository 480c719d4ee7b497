#include <gtest/gtest.h>

#include <optional>

#include "frames.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/modal.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text_field.hpp"

namespace tovik_ui::modal {
namespace {

using testing::Frames;
using tovik_window::Color32;
using tovik_window::Key;
using tovik_window::Shape;

// A window with one button under a dialog whose body is 200 by 100 points with a button and a
// drop-down in it; the frame has a 24-point margin and a 1-point stroke.
struct Dialog {
  bool open = true;
  int under_clicks = 0;
  int inside_clicks = 0;
  bool escape_taken = false;
  Rect under_button;
  Rect inside_button;
  Rect combo_button;
  Shown shown;
  Frames f{[this](Area& area) { draw(area); }};

  void draw(Area& area) {
    const Response r = area.allocate({100, 30}, Sense::Click);
    under_button = r.rect;
    if (r.clicked) ++under_clicks;
    if (!open) return;
    popup::Frame frame = dialog_frame(area.style(), 24);
    frame.stroke = {1, Color32::white()};
    shown = show(area.ctx(), id("install", "orvo"), frame, [&](Area& body) {
      body.set_width(200);
      const Response b = body.allocate({80, 30}, Sense::Click);
      inside_button = b.rect;
      if (b.clicked) ++inside_clicks;
      combo::ComboBox c;
      c.selected_text = combo::styled("Automatically");
      c.id_salt = 3;
      combo_button = combo::show_ui(c, body, [](Area& list) { list.allocate({50, 20}, Sense::Click); }).response.rect;
      body.reserve({10, 100 - 30 - body.item_spacing() - combo_button.height() - body.item_spacing()});
    });
    escape_taken = take_escape(area.ctx(), shown);
  }
};

TEST(Modal, SitsCentredAtItsBodysSizeOverABackdropAndTakesClicksMeantForWhatIsUnder) {
  Dialog d;
  d.f.frame();
  d.f.frame();  // the first pass measures the body out of sight
  EXPECT_EQ(d.shown.frame, Rect::from_min_size({275, 225}, {250, 150}));
  const auto& shapes = d.f.ctx.shapes();
  EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [](const Shape& s) {
    return s.kind == Shape::Kind::FilledRect && s.rect == Rect{{0, 0}, {800, 600}} && s.color == BACKDROP;
  }));

  // The button under the backdrop gets nothing; the click is the backdrop's.
  d.f.click(d.under_button.center());
  EXPECT_EQ(d.under_clicks, 0);
  EXPECT_TRUE(d.shown.backdrop_clicked);
  d.f.frame();
  EXPECT_FALSE(d.shown.backdrop_clicked);

  // Inside the frame: its own button works, and neither it nor empty space is a backdrop click.
  d.f.click(d.inside_button.center());
  EXPECT_EQ(d.inside_clicks, 1);
  EXPECT_FALSE(d.shown.backdrop_clicked);
  d.f.click(d.shown.frame.min + Vec2{240, 140});
  EXPECT_FALSE(d.shown.backdrop_clicked);
  // A press on the backdrop released inside the frame is no click of either.
  d.f.frame({testing::InputEvent::button_event({10, 500}, true)});
  d.f.frame({testing::InputEvent::button_event(d.shown.frame.center(), false)});
  EXPECT_FALSE(d.shown.backdrop_clicked);

  // Closed, the window under it takes clicks again.
  d.open = false;
  d.f.frame();
  d.f.click(d.under_button.center());
  EXPECT_EQ(d.under_clicks, 1);
}

TEST(Modal, OnlyAPlainEscapeIsReportedOnceAndNotWhileADropDownInsideIsOpen) {
  Dialog d;
  d.f.frame();
  d.f.frame();
  for (tovik_window::Modifiers held : {tovik_window::Modifiers::CTRL, tovik_window::Modifiers::SHIFT,
                                       tovik_window::Modifiers::ALT}) {
    d.f.frame({testing::InputEvent::key_event(Key::Escape, true, held)});
    EXPECT_FALSE(d.escape_taken);
    d.f.frame({testing::InputEvent::key_event(Key::Escape, false, held)});
  }
  // Reported on the press only, and taken: nothing drawn after the modal sees it.
  d.f.frame({testing::InputEvent::key_event(Key::Escape, true)});
  EXPECT_TRUE(d.escape_taken);
  EXPECT_FALSE(d.f.ctx.key_pressed(Key::Escape));
  d.f.frame();
  EXPECT_FALSE(d.escape_taken);
  d.f.frame({testing::InputEvent::key_event(Key::Escape, false)});

  // Escape closes the open drop-down and leaves the dialog alone.
  d.f.click(d.combo_button.center());
  d.f.frame();
  ASSERT_TRUE(d.shown.popup_was_open);
  d.f.frame({testing::InputEvent::key_event(Key::Escape, true)});
  EXPECT_FALSE(d.escape_taken);
  d.f.frame({testing::InputEvent::key_event(Key::Escape, false)});
  d.f.frame();
  EXPECT_FALSE(d.shown.popup_was_open);
  d.f.frame({testing::InputEvent::key_event(Key::Escape, true)});
  EXPECT_TRUE(d.escape_taken);
}

TEST(Modal, TakesTheKeyboardFromAFieldBeingEditedUnderIt) {
  std::string search;
  bool open = false;
  Rect field_rect;
  Frames f([&](Area& area) {
    text_field::TextField field;
    field.id = Id::of("search");
    field_rect = text_field::show(area, search, field).response.rect;
    if (open) show(area.ctx(), id("settings", ""), dialog_frame(area.style(), 0), [](Area& body) { body.reserve({300, 200}); });
  });
  f.frame();
  f.click(field_rect.center());
  f.type("orv");
  ASSERT_EQ(search, "orv");
  open = true;
  f.frame();
  f.type("o");
  EXPECT_EQ(search, "orv");
  f.key(Key::Backspace);
  EXPECT_EQ(search, "orv");
}

// Escape in a field inside the dialog: after an edit the first one only ends the editing, with the
// typing kept, and the next closes; with nothing changed (or the change undone) the first closes.
TEST(Modal, AnEscapeThatEndsAnEditedFieldLeavesTheDialogOpen) {
  struct Case {
    const char* what;
    std::string typed;
    bool backspace;
    int escapes_to_close;
  };
  const Case cases[] = {
      {"typed", "\\Apps", false, 2},
      {"nothing typed", "", false, 1},
      {"typed and taken back", "X", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = "D:";
    int escapes_taken = 0;
    Rect field_rect;
    Frames f([&](Area& area) {
      const Shown shown = show(area.ctx(), id("install", "orvo"), dialog_frame(area.style(), 24), [&](Area& body) {
        body.set_width(300);
        text_field::TextField field;
        field.id = Id::of("folder");
        field_rect = text_field::show(body, folder, field).response.rect;
      });
      if (take_escape(area.ctx(), shown)) ++escapes_taken;
    });
    f.frame();
    f.frame();
    f.click(field_rect.center());
    if (!c.typed.empty()) f.type(c.typed);
    if (c.backspace) f.key(Key::Backspace);
    f.key(Key::Escape);
    EXPECT_EQ(escapes_taken, c.escapes_to_close == 1 ? 1 : 0);
    EXPECT_EQ(folder, "D:" + (c.backspace ? std::string() : c.typed));
    f.key(Key::Escape);
    EXPECT_EQ(escapes_taken, c.escapes_to_close == 1 ? 2 : 1) << "a field no longer edited leaves Escape alone";
  }
}

TEST(Modal, IdsDifferByWordAndKeyAndSeedTheBodysWidgets) {
  EXPECT_NE(id("install", "orvo"), id("install", "benlo"));
  EXPECT_NE(id("install", "orvo"), id("notes", "orvo"));
  EXPECT_NE(id("ab", "c"), id("a", "bc"));
  EXPECT_EQ(id("versions", "wefta"), id("versions", "wefta"));

  // The same body under two ids gives its widgets different ids.
  std::optional<Id> seen[2];
  for (int i = 0; i < 2; ++i) {
    Frames f([&](Area& area) {
      show(area.ctx(), id("install", i == 0 ? "orvo" : "benlo"), dialog_frame(area.style(), 24),
           [&](Area& body) { seen[i] = body.allocate({10, 10}, Sense::Click).id; });
    });
    f.frame();
  }
  ASSERT_TRUE(seen[0] && seen[1]);
  EXPECT_NE(*seen[0], *seen[1]);
}

}  // namespace
}  // namespace tovik_ui::modal
