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
