/*
 * Draws icon links, a settings row and a settings note in a Harness and checks the geometry,
 * colours and text of the frame that results. Flow and screen size are set before the first frame;
 * the checks then look up accessibility nodes by label and shapes by kind. The drawing function is
 * handed to each frame or click call here, not stored in the harness.
 */
#include <gtest/gtest.h>

#include "harness.hpp"
#include "settings_dialog/settings_dialog_internal.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace widgets = zelvanor_launcher_ui::widgets;
namespace settings_dialog = zelvanor_launcher_ui::settings_dialog;
using tovik_window::Shape;
using tovik_window::Vec2;
using widget_test::Harness;

namespace {

// "NoSuchMark" stands between two links that do show, so a gap left for it would break the spacing
// check.
std::vector<widgets::IconLink> footer() {
  return {{"Website", "Website", "Website", "https://zelvanor.org"},
          {"Missing", "Missing", "NoSuchMark", "https://zelvanor.org/x"},
          {"GitHub", "GitHub", "GitHub", "https://github.com/quenz/zelvanor"},
          {"Discord", "Join the Zelvanor community on Discord", "Discord",
           zelvanor_launcher_core::addresses::DISCORD_INVITE_URL}};
}

TEST(IconLinks, SquaresInListOrderTwoApartAndClicksOpenThroughTheLinkRule) {
  // Both flows share the same expectations: the links run left to right in list order even in a
  // right-to-left row.
  for (auto flow : {tovik_ui::Flow::LeftToRight, tovik_ui::Flow::RightToLeft}) {
    Harness h;
    h.flow = flow;
    auto body = [](tovik_ui::Area& a) { widgets::icon_links(a, 13, footer()); };
    h.frame(body);
    const auto web = h.node("Website");
    const auto github = h.node("GitHub");
    const auto discord = h.node("Discord");
    ASSERT_TRUE(web && github && discord);
    EXPECT_FALSE(h.node("Missing"));  // no mark, no space
    // The 13-point mark plus 12 gives the 25-point square.
    EXPECT_EQ(web->rect.size(), (Vec2{25, 25}));
    EXPECT_EQ(github->rect.min.x, web->rect.max.x + 2);
    EXPECT_EQ(discord->rect.min.x, github->rect.max.x + 2);
    const auto marks = h.shapes(Shape::Kind::Image);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].color, h.palette().text_faint);
    EXPECT_EQ(marks[0].rect.size(), (Vec2{13, 13}));

    h.click(discord->rect.center(), body);
    EXPECT_EQ(h.opened, std::vector<std::string>{std::string(zelvanor_launcher_core::addresses::DISCORD_INVITE_URL)});
    // The pointer is still on the link after the click, so its hover text shows; it differs from
    // the label "Discord".
    EXPECT_TRUE(h.text("Join the Zelvanor community on Discord"));
  }
  Harness empty;
  empty.frame([](tovik_ui::Area& a) { widgets::icon_links(a, 13, {}); });
  EXPECT_TRUE(empty.ctx.shapes().empty());
  EXPECT_TRUE(empty.ctx.access_nodes().empty());
}

TEST(SettingsRow, OneLineWithTheControlAtTheRightEdgeWhenItFitsElseStacked) {
  struct Case {
    float width;
    bool one_line;
  };
  // At 200 wide, a 150-wide control would leave only 50 for the label, so the row stacks.
  for (const Case& c : {Case{600, true}, Case{200, false}}) {
    SCOPED_TRACE(c.width);
    Harness h;
    h.screen = {c.width, 400};
    tovik_window::Rect control;
    tovik_window::Id label_id;
    h.frame([&](tovik_ui::Area& a) {
      settings_dialog::row(a, "Install new apps as", 150, [&](tovik_ui::Area& area, tovik_window::Id id) {
        label_id = id;
        // Takes no more than the row offers, so the control can shrink in a narrow area.
        control = area.allocate({std::min(150.0f, area.available_size().x), 34}, tovik_window::Sense::Click).rect;
      });
    });
    const auto label = h.node("Install new apps as");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->rect.min.x, 0);
    EXPECT_NE(label_id.value, 0u);
    if (c.one_line) {
      EXPECT_EQ(control.max.x, c.width);
      EXPECT_EQ(control.width(), 150);
      EXPECT_LT(control.min.y, label->rect.max.y);  // beside the label
    } else {
      EXPECT_GE(control.min.y, label->rect.max.y);  // under it
    }
  }
}

TEST(SettingsNote, SmallMutedAndWrapped) {
  Harness h;
  h.screen = {200, 400};
  h.frame([](tovik_ui::Area& a) {
    settings_dialog::note(a, "Updates always use the format an app was installed with.");
  });
  const auto rows = h.shapes(Shape::Kind::Text);
  // Each wrapped row is a Text shape of its own; the assertion also guards the reads of rows[0]
  // below.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].font.size, 12);
  EXPECT_EQ(rows[0].color, h.palette().text_muted);
  for (const Shape& s : rows) EXPECT_LE(s.rect.max.x, 200);
}

}  // namespace
