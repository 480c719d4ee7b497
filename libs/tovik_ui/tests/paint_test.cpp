/*
 * Checks colour blending by exact values, and box painting by the kinds of shapes recorded in one
 * pass.
 */
#include <gtest/gtest.h>

#include "tovik_ui/paint.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"

namespace tovik_ui::paint {
namespace {
using tovik_window::Color32;

TEST(Paint, OverLaysAColourAtAnOpacityOnAPremultipliedBase) {
  // Each part is rounded before the sum: for red, 45 at 36/255 gives 6 and 18 at 219/255 gives 15,
  // so 21 (0x15), where rounding once at the end would give 22.
  EXPECT_EQ(over(Color32::hex(0x121316), Color32::hex(0x2D81FF), 36), Color32::hex(0x152237));
  EXPECT_EQ(over(Color32::hex(0xF2F1EE), Color32::hex(0x2D81FF), 26), Color32::hex(0xDEE5F0));
  EXPECT_EQ(over(Color32::transparent(), Color32::white(), 255), Color32::white());
  EXPECT_EQ(over(Color32::white(), Color32::white(), 0), Color32::white());
}

TEST(Paint, BoxesDrawTheirOutlineInsideAndSkipTransparentFills) {
  tovik_window::Context ctx;
  ctx.set_recording(true);
  ctx.run(tovik_window::no_window(), [](tovik_window::Context& c) {
    c.central_panel([](tovik_window::Ui& ui) {
      boxed(ui.painter(), {{0, 0}, {10, 10}}, Color32::transparent(), tovik_window::Stroke{1, Color32::white()});
      boxed(ui.painter(), {{0, 0}, {10, 10}}, Color32::black());
    });
  });
  // One shape a box: the first has an outline and no visible fill, the second a fill and no
  // outline.
  ASSERT_EQ(ctx.shapes().size(), 2u);
  EXPECT_EQ(ctx.shapes()[0].kind, tovik_window::Shape::Kind::StrokeRect);
  EXPECT_EQ(ctx.shapes()[1].kind, tovik_window::Shape::Kind::FilledRect);
}

}  // namespace
}  // namespace tovik_ui::paint
