/*
 * Drives a checkbox, a spinner and some labelled widgets through whole frames and checks what each
 * pass returns, draws and announces. The body given to Frames runs again on each pass, so the
 * tests steer it by changing captured variables between frames, and read results from the last
 * response, the recorded shapes and the access nodes.
 */
#include <gtest/gtest.h>

#include "frames.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/text.hpp"

namespace tovik_ui {
namespace {

using testing::Frames;
using tovik_window::Role;
using tovik_window::Shape;

TEST(Checkbox, AClickFlipsTheValueAndReportsTheChangeInThatPassOnly) {
  bool value = false;
  bool enabled = true;
  std::vector<bool> changes;
  Toggled last;
  Frames f([&](Area& area) {
    area.set_enabled(enabled);
    last = checkbox(area, value, "Notify me when an installed app has an update", "hover");
    changes.push_back(last.changed);
  });
  f.frame();
  EXPECT_GE(last.response.rect.height(), f.ctx.style().spacing.interact_size.y);
  // Forgets the first frame's entry, so that only the passes of the click are compared below.
  changes.clear();
  f.click(last.response.rect.center());
  EXPECT_TRUE(value);
  // The click takes three passes and the change comes with the last one. A control that flipped on
  // the press would put true in the middle.
  EXPECT_EQ(changes, (std::vector<bool>{false, false, true}));
  const auto* node = f.node(Role::CheckBox, "Notify me when an installed app has an update");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->checked, true);
  EXPECT_EQ(node->id, last.response.id);
  // Ticked: the box takes the selection colour and a check mark.
  const auto& shapes = f.ctx.shapes();
  EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) {
    return s.kind == Shape::Kind::FilledRect && s.color == f.ctx.style().visuals.selection_fill;
  }));
  EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::Kind::Polyline; }));

  f.click(last.response.rect.center());
  EXPECT_FALSE(value);
  enabled = false;
  f.click(last.response.rect.center());
  EXPECT_FALSE(value);
  // last holds the click's final pass, the one that reported the change while the box was enabled.
  EXPECT_FALSE(last.changed);
}

TEST(Spinner, IsSixteenPointsSquareAndAsksForFramesOnlyWhileShown) {
  bool shown = true;
  Response r;
  Frames f([&](Area& area) {
    if (shown) r = spinner(area, 16, tovik_window::Color32::white());
  });
  f.frame();
  EXPECT_EQ(r.rect.size(), (Vec2{16, 16}));
  ASSERT_TRUE(f.last.repaint_after);
  // A delay of zero asks for the next frame at once, which keeps the animation running.
  EXPECT_EQ(f.last.repaint_after->count(), 0);
  const auto& shapes = f.ctx.shapes();
  ASSERT_EQ(shapes.size(), 1u);
  for (Vec2 p : shapes[0].points) EXPECT_TRUE(r.rect.contains(p));
  // It turns from pass to pass.
  const auto before = shapes[0].points;
  // before is a copy, because this frame records new shapes.
  f.frame();
  EXPECT_NE(f.ctx.shapes()[0].points, before);
  shown = false;
  f.frame();
  // With the spinner gone nothing asks for frames, so an idle window can rest.
  EXPECT_FALSE(f.last.repaint_after);
}

TEST(Accessibility, ImagesAreNamedNodesAndALabelCanNameAWidgetDrawnAfterIt) {
  Frames f([&](Area& area) {
    tovik_window::Image img;
    img.texture = 7;
    image(area, img, {44, 44}, "Zelvanor");
    const Response l = label(area, tovik_window::LayoutJob::single("Check for updates", {}, tovik_window::Color32::white()));
    // A widget whose node carries no id is found by its rectangle.
    combo::ComboBox c;
    c.selected_text = combo::styled("Automatically");
    c.id_salt = 9;
    const Response r = combo::show_ui(c, area, [](Area&) {}).response;
    EXPECT_TRUE(tovik_window::set_labelled_by(area.ctx(), r.id, r.rect, l.id));
    // Neither this id nor this rectangle belongs to a node, so there is nothing to label and the
    // call says so.
    EXPECT_FALSE(tovik_window::set_labelled_by(area.ctx(), Id::of("nothing"), {{1, 2}, {3, 4}}, l.id));
  });
  f.frame();
  const auto* img = f.node(Role::Image, "Zelvanor");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->rect.size(), (Vec2{44, 44}));
  const auto* combo_node = f.node(Role::ComboBox, "Automatically");
  ASSERT_NE(combo_node, nullptr);
  ASSERT_TRUE(combo_node->labelled_by);
  // The link is an id, so it is followed back to the node of the label drawn earlier.
  EXPECT_EQ(tovik_window::find_node(f.ctx, *combo_node->labelled_by)->label, "Check for updates");
}

}  // namespace
}  // namespace tovik_ui
