/*
 * Measures text inside a running frame, because the layout context comes from there, and compares
 * the view helpers' answers with sizes taken from that same context, so no font metric is written
 * down as a number.
 */
#include <gtest/gtest.h>

#include "../widgets/harness.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace views = zelvanor_launcher_ui::views;
namespace widgets = zelvanor_launcher_ui::widgets;
using widget_test::Harness;

namespace {

TEST(Fitted, FirstTextWhoseButtonFitsElseTheLastAlternative) {
  Harness h;
  h.frame([](tovik_ui::Area& a) {
    tovik_window::Context& ctx = a.ctx();
    // The label plus 32 points is the narrowest width that still takes a text: `full` itself
    // passes, and half a point less moves on to the next alternative.
    const float full = widgets::button_label(ctx, "Update all apps")->size.x + 32;
    const float short_one = widgets::button_label(ctx, "Update all")->size.x + 32;
    const std::vector<std::string_view> alts = {"Update all", "Update"};
    EXPECT_EQ(views::fitted(ctx, "Update all apps", alts, full), "Update all apps");
    EXPECT_EQ(views::fitted(ctx, "Update all apps", alts, full - 0.5f), "Update all");
    EXPECT_EQ(views::fitted(ctx, "Update all apps", alts, short_one - 0.5f), "Update");
    EXPECT_EQ(views::fitted(ctx, "Update all apps", alts, 1), "Update");  // nothing fits: the last
    EXPECT_EQ(views::fitted(ctx, "Update all apps", {}, 1), "Update all apps");
  });
}

TEST(LinesHeight, TwoLineHeightsAndTheGap) {
  Harness h;
  h.frame([](tovik_ui::Area& a) {
    // An empty text still has the height of its line, so the font alone decides both heights; the
    // helper adds a gap of 4 points between them.
    const float one = a.ctx().layout(tovik_window::LayoutJob::single("", {13.5f}, {})).size.y;
    const float two = a.ctx().layout(tovik_window::LayoutJob::single("", {22, "display"}, {})).size.y;
    EXPECT_FLOAT_EQ(views::lines_height(a.ctx(), {13.5f}, {22, "display"}), one + 4 + two);
    EXPECT_GT(one, 0);
  });
}

}  // namespace
