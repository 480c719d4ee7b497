#include "window_icon.hpp"

#include <gtest/gtest.h>

namespace tovik_window {
namespace {

ColorImage solid(int w, int h, std::array<std::uint8_t, 4> px) {
  ColorImage im;
  im.width = w;
  im.height = h;
  for (int i = 0; i < w * h; ++i) im.rgba.insert(im.rgba.end(), px.begin(), px.end());
  return im;
}

TEST(WindowIcon, ShrinksByWholeFactorsToFitAndLeavesSmallOnesAlone) {
  const std::tuple<int, int, int, int> cases[] = {{256, 256, 128, 128}, {300, 150, 100, 50}, {128, 128, 128, 128}, {64, 32, 64, 32}};
  for (auto [w, h, ew, eh] : cases) {
    ColorImage out = shrink_icon(solid(w, h, {10, 20, 30, 255}), X11_ICON_SIDE);
    EXPECT_EQ(out.width, ew) << w;
    EXPECT_EQ(out.height, eh) << w;
    ASSERT_EQ(out.rgba.size(), std::size_t(ew * eh * 4));
    EXPECT_EQ(out.rgba[0], 10);
    EXPECT_EQ(out.rgba[3], 255);
  }
}

// A transparent pixel's colour does not bleed into its block: the mean weighs by alpha.
TEST(WindowIcon, AveragesBlocksWeightedByAlpha) {
  ColorImage im = solid(2, 2, {0, 0, 0, 0});
  im.rgba[0] = 200;
  im.rgba[3] = 255;  // one opaque red pixel, three transparent black ones
  ColorImage out = shrink_icon(im, 1);
  ASSERT_EQ(out.width, 1);
  EXPECT_EQ(out.rgba[0], 200);
  EXPECT_EQ(out.rgba[3], 64);
}

}  // namespace
}  // namespace tovik_window
