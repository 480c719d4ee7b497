#include <gtest/gtest.h>
#include <imgui.h>

#include "frames.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_ui/text_field.hpp"

namespace tovik_ui::text_field {
namespace {

using testing::Frames;
using tovik_window::Key;
using tovik_window::Role;

// A label and a field it names, with room above the field that a test can change.
struct Form {
  std::string text;
  float above = 10;
  bool changed = false;
  Edited last;
  Id label_id;
  Frames f{[this](Area& area) {
    label_id = label(area, tovik_window::LayoutJob::single("Install folder", area.style().font(tovik_window::TextStyle::Body),
                                                           area.style().visuals.text_color()))
                   .id;
    area.add_space(above);
    TextField field;
    field.id = Id::of("folder-field");
    field.hint = "System default";
    field.width = 300;
    field.labelled_by = label_id;
    last = show(area, text, field);
    changed = changed || last.changed;
  }};
};

TEST(TextField, EditsInPlaceAndKeepsItsCursorWhereverItIsDrawn) {
  Form form;
  form.f.frame();
  form.f.click(form.last.response.rect.center());
  EXPECT_TRUE(form.last.response.has_focus);
  form.f.type("C:\\Apps");
  EXPECT_EQ(form.text, "C:\\Apps");
  EXPECT_TRUE(form.changed);

  // The cursor stays put from pass to pass: two steps left, then the typing goes in there.
  form.f.key(Key::ArrowLeft);
  form.f.key(Key::ArrowLeft);
  form.f.type("X");
  EXPECT_EQ(form.text, "C:\\ApXps");

  // Moved (a dialog re-centred), the field is still being edited at the same place.
  form.above = 60;
  form.f.frame();
  form.f.type("Y");
  EXPECT_EQ(form.text, "C:\\ApXYps");
  form.f.key(Key::Backspace);
  EXPECT_EQ(form.text, "C:\\ApXps");

  // A click elsewhere ends the editing; typing then changes nothing.
  form.f.click({700, 500});
  form.changed = false;
  form.f.type("Z");
  EXPECT_EQ(form.text, "C:\\ApXps");
  EXPECT_FALSE(form.changed);
}

// An input method (Chinese, Japanese, Korean) composes its text before typing it: the field
// being typed into tells where its caret is (the candidate window opens beside it) and shows the
// composition there until it is typed; a field that takes no text tells nothing.
TEST(TextField, TheCaretGoesToTheInputMethodAndItsCompositionIsShownUntilTyped) {
  std::string search, folder;
  Rect search_rect, folder_rect;
  Frames f([&](Area& area) {
    TextField a;
    a.id = Id::of("search");
    a.hint = "Search apps";
    a.width = 300;
    search_rect = show(area, search, a).response.rect;
    area.add_space(20);
    TextField b;
    b.id = Id::of("folder");
    b.width = 300;
    folder_rect = show(area, folder, b).response.rect;
  });
  f.frame();
  EXPECT_FALSE(f.last.text_cursor) << "no field takes text yet";
  struct Step {
    std::function<Rect()> field;
    std::string typed;
  };
  for (const Step& step : {Step{[&] { return search_rect; }, "ab"}, Step{[&] { return folder_rect; }, "C:"}}) {
    f.click(step.field().center());
    f.type(step.typed);
    f.frame();
    ASSERT_TRUE(f.last.text_cursor);
    const Rect caret = *f.last.text_cursor;
    const Rect field = step.field();
    EXPECT_TRUE(field.contains(caret.center())) << step.typed;
    // After what was typed, not at the field's start.
    EXPECT_GT(caret.min.x, field.min.x + f.ctx.text_size(step.typed, tovik_window::FontId{14}).x / 2) << step.typed;

    f.frame({tovik_window::InputEvent::composition("\xe4\xb8\xad\xe6\x96\x87")});
    const tovik_window::Shape* shown = f.text_shape("\xe4\xb8\xad\xe6\x96\x87");
    ASSERT_NE(shown, nullptr) << step.typed;
    EXPECT_NEAR(shown->rect.min.x, caret.min.x, 1) << step.typed;
    f.frame();
    EXPECT_NE(f.text_shape("\xe4\xb8\xad\xe6\x96\x87"), nullptr) << "kept while composed";
    // Typed: the field holds it, and no composition is drawn over it any more.
    f.type("\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(f.text_shape("\xe4\xb8\xad\xe6\x96\x87"), nullptr) << step.typed;
    EXPECT_NE(f.text_shape(step.typed + "\xe4\xb8\xad\xe6\x96\x87"), nullptr) << step.typed;
  }
  EXPECT_EQ(search, "ab\xe4\xb8\xad\xe6\x96\x87");
  EXPECT_EQ(folder, "C:\xe4\xb8\xad\xe6\x96\x87");
  // A composition given up (empty) draws nothing; a click away leaves no field taking text.
  f.frame({tovik_window::InputEvent::composition("x")});
  EXPECT_NE(f.text_shape("x"), nullptr);
  f.frame({tovik_window::InputEvent::composition("")});
  EXPECT_EQ(f.text_shape("x"), nullptr);
  f.click({700, 500});
  f.frame();
  EXPECT_FALSE(f.last.text_cursor);
}

TEST(TextField, EscapeEndsTheEditingAndKeepsWhatWasTyped) {
  Form form;
  form.text = "D:\\Apps";
  form.f.frame();
  form.f.click(form.last.response.rect.center());
  form.f.type("X");
  ASSERT_EQ(form.text, "D:\\AppsX");
  form.f.key(Key::Escape);
  EXPECT_EQ(form.text, "D:\\AppsX");
  EXPECT_FALSE(form.last.response.has_focus);
  form.f.type("Y");
  EXPECT_EQ(form.text, "D:\\AppsX") << "no longer being edited";

  // Edited again, the next Escape keeps the new text too (the click well after the first, so
  // no double-click selects the word).
  for (int i = 0; i < 40; ++i) form.f.frame();
  form.f.click(form.last.response.rect.center());
  form.f.key(Key::Backspace);
  form.f.key(Key::Escape);
  EXPECT_EQ(form.text, "D:\\Apps");
}

TEST(TextField, ShowsItsHintOnlyWhileEmptyAndIsANamedTextFieldForAssistiveTechnology) {
  Form form;
  form.f.frame();
  const auto* hint = form.f.text_shape("System default");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->color, form.f.ctx.style().visuals.widgets.noninteractive.fg_stroke.color);
  // 300 wide as asked, and at least 34 high although the default font is smaller.
  EXPECT_EQ(form.last.response.rect.size(), (Vec2{300, 34}));
  EXPECT_GE(hint->rect.min.x, form.last.response.rect.min.x + 10);  // the inner margin

  const auto* node = form.f.node(Role::TextField, "System default");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->id, Id::of("folder-field"));
  ASSERT_TRUE(node->labelled_by);
  EXPECT_EQ(*node->labelled_by, form.label_id);
  const auto* label_node = tovik_window::find_node(form.f.ctx, form.label_id);
  ASSERT_NE(label_node, nullptr);
  EXPECT_EQ(label_node->label, "Install folder");

  form.text = "D:\\Tovik";
  form.f.frame();
  EXPECT_EQ(form.f.text_shape("System default"), nullptr);
  EXPECT_NE(form.f.text_shape("D:\\Tovik"), nullptr);
  EXPECT_EQ(form.f.node(Role::TextField, "System default")->value_text, "D:\\Tovik");
}

TEST(TextField, TheEditorInsideFillsTheFieldAtAnyZoom) {
  for (float zoom : {1.0f, 2.0f, 0.5f}) {
    std::string text = "C:\\Apps";
    Edited last;
    float editor_height = 0;
    Frames f([&](Area& area) {
      TextField field;
      field.id = Id::of("field");
      field.font = tovik_window::FontId{14, std::string(tovik_window::PROPORTIONAL)};
      last = show(area, text, field);
      editor_height = ImGui::GetItemRectSize().y;  // the toolkit's own text editor
    });
    f.ctx.set_zoom_factor(zoom);
    f.frame();
    f.frame();
    EXPECT_EQ(last.response.rect.height(), 34) << zoom;
    EXPECT_FLOAT_EQ(editor_height, 34) << zoom;
  }
}

}  // namespace
}  // namespace tovik_ui::text_field
