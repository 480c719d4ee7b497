/*
 * Draws sheet panels, heroes, columns and other interface parts through a test harness and checks
 * the places, colours, fonts and accessibility links they produce. The lambdas given to
 * Harness::frame save the rectangles or ids they receive in locals declared outside it, and the
 * checks after the call compare those locals with the shapes and nodes the harness recorded. The
 * order matters, because there is nothing to look up until the frame has run. Where exact
 * positions are compared between neighbours, item spacing is set to zero first, so that the
 * numbers come from the part under test alone.
 */
#include <gtest/gtest.h>

#include "widgets/harness.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/sheet.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace sheet = zelvanor_launcher_ui::sheet;
namespace widgets = zelvanor_launcher_ui::widgets;
namespace i18n = zelvanor_launcher_ui::i18n;
using tovik_window::Rect;
using tovik_window::Shape;
using tovik_window::Vec2;
using widget_test::Harness;

namespace {

TEST(Hero, PictureGapColumnAndExtraAtTheRightEnd) {
  struct Case {
    bool picture;
    std::string_view line;
    std::string_view shown;  // in capitals
  };
  // The cases cover picture with line, line without picture, and picture with an empty line, so
  // each part is seen missing once.
  for (const Case c : {Case{true, "Zelvanor Launcher 0.14.0", "ZELVANOR LAUNCHER 0.14.0"},
                       Case{false, "Mar 5, 2025", "MAR 5, 2025"}, Case{true, "", ""}}) {
    SCOPED_TRACE(std::string(c.line) + (c.picture ? " with picture" : ""));
    Harness h;
    const auto& p = h.palette();
    std::optional<Rect> extra;
    h.frame([&](tovik_ui::Area& a) {
      a.add_space(10);
      sheet::hero(a, c.picture ? std::optional(zelvanor_launcher_ui::icons::brand_mark()) : std::nullopt, "Settings",
                  p.text_strong, c.line, p.text_faint,
                  [&](tovik_ui::Area& end) { extra = end.allocate({20, 20}, tovik_window::Sense::Hover).rect; });
    });
    const auto images = h.shapes(Shape::Kind::Image);
    // The picture takes 44 points and the gap after it 6, so the text column starts at x = 50;
    // without a picture there is no gap either and it starts at 0.
    const float text_x = c.picture ? 44 + 6 : 0;
    if (c.picture) {
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].rect.size(), (Vec2{44, 44}));
      EXPECT_EQ(images[0].rect.min.x, 0);
    } else {
      EXPECT_TRUE(images.empty());
    }
    const auto heading = h.text("Settings");
    ASSERT_TRUE(heading);
    EXPECT_FLOAT_EQ(heading->rect.min.x, text_x);
    EXPECT_FLOAT_EQ(heading->font.size, 26);
    EXPECT_EQ(heading->font.family, "display");
    EXPECT_EQ(heading->color, p.text_strong);
    if (!c.line.empty()) {
      const auto line = h.text(c.shown);
      ASSERT_TRUE(line);
      EXPECT_FLOAT_EQ(line->rect.min.x, text_x);
      EXPECT_EQ(line->color, p.text_faint);
      EXPECT_EQ(line->font.family, "mono");
      // The second line sits at least 4 points under the heading; the 0.01 only absorbs float
      // rounding.
      EXPECT_GE(line->rect.min.y, heading->rect.max.y + 4 - 0.01f);
    } else {
      // An empty line must draw no text shape at all, which leaves the heading as the only one.
      EXPECT_EQ(h.shapes(Shape::Kind::Text).size(), 1u);
    }
    if (c.picture) {
      // The picture and the text column share one centre line.
      EXPECT_GE(heading->rect.min.y, images[0].rect.min.y);
    }
    ASSERT_TRUE(extra);
    // The extra is 20 points wide and must end at the screen's right edge, however wide the
    // picture and texts before it are.
    EXPECT_FLOAT_EQ(extra->max.x, h.screen.x);
  }
}

TEST(Panel, OutlinesItsContentWithMarginsAndPutsTheBodyUnderTheTitle) {
  Harness h;
  const auto& p = h.palette();
  Rect frame, first, second, body_rect, after;
  h.frame([&](tovik_ui::Area& a) {
    // With the default spacing the second panel would start an item gap below the first, and the
    // equalities at the end would fail.
    a.set_item_spacing(0);
    a.add_space(20);
    first = sheet::panel(a, "Updates", p.text_faint, [&](tovik_ui::Area& body) {
      body_rect = body.allocate({50, 40}, tovik_window::Sense::Hover).rect;
    });
    // An empty body still has to give a framed panel, which the last check looks for.
    second = sheet::panel(a, "Appearance", p.text_faint, [](tovik_ui::Area&) {});
    after = a.allocate({10, 10}, tovik_window::Sense::Hover).rect;
  });
  frame = first;
  EXPECT_EQ(frame.min, (Vec2{0, 20}));
  EXPECT_FLOAT_EQ(frame.width(), h.screen.x);
  const auto outline = h.stroke_of(frame);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->color, p.line);
  EXPECT_FLOAT_EQ(outline->width, 1);
  // The panel is an outline only, so whatever background it is drawn on stays visible.
  EXPECT_FALSE(h.fill_of(frame));
  const auto title = h.text("UPDATES");
  ASSERT_TRUE(title);
  EXPECT_FLOAT_EQ(title->rect.min.x, 14);
  EXPECT_EQ(title->color, p.text_faint);
  EXPECT_FLOAT_EQ(body_rect.min.x, 14);
  // The body's item keeps its own width of 50 and ends at 64; the panel does not stretch it to the
  // frame.
  EXPECT_FLOAT_EQ(body_rect.max.x, 14 + 50);
  EXPECT_GE(body_rect.min.y, title->rect.max.y + 8 - 0.01f);
  // The frame's height follows the body: it closes 12 points below the 40-point item.
  EXPECT_FLOAT_EQ(frame.max.y, body_rect.max.y + 12);
  // The next panel and the next item follow the frame, not its content.
  EXPECT_FLOAT_EQ(second.min.y, frame.max.y);
  EXPECT_FLOAT_EQ(after.min.y, second.max.y);
  EXPECT_TRUE(h.stroke_of(second));
}

TEST(Panel, WithHeadingTheTitleNamesTheBodysFirstControlUnlessTheBodyLinkedOne) {
  for (const bool body_links : {false, true}) {
    SCOPED_TRACE(body_links ? "the body links the second button" : "left to the panel");
    Harness h;
    tovik_window::Id title;
    tovik_window::Response first, second;
    h.frame([&](tovik_ui::Area& a) {
      sheet::panel_with_heading(a, "Language", h.palette().text_faint, [&](tovik_ui::Area& body, tovik_window::Id id) {
        title = id;
        widgets::hud(body, "A note first", h.palette().text_muted);
        first = widgets::button(body, "Deutsch", widgets::ButtonKind::Secondary);
        second = widgets::button(body, "Русский", widgets::ButtonKind::Secondary);
        // This link is made while the body runs, so the panel has to notice it and leave the first
        // button alone; otherwise the title would name two controls.
        if (body_links) tovik_window::set_labelled_by(body.ctx(), second.id, second.rect, id);
      });
    });
    const auto* label = tovik_window::find_node(h.ctx, title);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->label, "Language");
    // Comparing with the flag checks both directions: the first button is linked when the body
    // made no link, and must not be when it did.
    EXPECT_EQ(h.node("Deutsch")->labelled_by == title, !body_links);
    EXPECT_EQ(h.node("Русский")->labelled_by == title, body_links);
    // The note is drawn before the buttons but is no control, so the search for the first control
    // has to pass over it.
    EXPECT_FALSE(h.node("A note first")->labelled_by);
  }
}

TEST(Panel, WithHeadingHandsEachBodyItsOwnTitlesId) {
  Harness h;
  std::vector<tovik_window::Id> given;
  h.frame([&](tovik_ui::Area& a) {
    // Both panels are drawn in one frame under the same parent, where ids derived from the parent
    // alone would collide.
    for (std::string_view title : {"Language", "Updates"}) {
      sheet::panel_with_heading(a, title, h.palette().text_faint,
                                [&](tovik_ui::Area&, tovik_window::Id id) { given.push_back(id); });
    }
  });
  ASSERT_EQ(given.size(), 2u);
  EXPECT_NE(given[0].value, 0u);
  EXPECT_NE(given[0], given[1]);
  EXPECT_EQ(h.node("Language")->role, tovik_window::Role::Label);
}

TEST(Columns, SideBySideTopsAlignedAndTheAreaTakesTheTallerOne) {
  Harness h;
  Rect left, right, after;
  h.frame([&](tovik_ui::Area& a) {
    a.set_item_spacing(0);
    a.add_space(30);
    sheet::columns(
        a, 32, 300, [&](tovik_ui::Area& col) { left = col.allocate({col.available_size().x, 50}, tovik_window::Sense::Hover).rect; },
        [&](tovik_ui::Area& col) { right = col.allocate({col.available_size().x, 120}, tovik_window::Sense::Hover).rect; });
    after = a.allocate({10, 10}, tovik_window::Sense::Hover).rect;
  });
  // With a gap of 32 and a width of 300, the left column spans x 0 to 300 and the right one 332 to
  // 632. Both start at y = 30; the heights 50 and 120 end them at 80 and 150, and the next item
  // follows the larger.
  EXPECT_EQ(left, (Rect{{0, 30}, {300, 80}}));
  EXPECT_EQ(right, (Rect{{332, 30}, {632, 150}}));
  EXPECT_FLOAT_EQ(after.min.y, 150);
}

TEST(CenteredLines, FirstLineGapThenTheTranslatedCategoryCutToTheWidth) {
  Harness h;
  const auto& p = h.palette();
  const auto& app = *zelvanor_launcher_core::catalog::TovikApp::by_id("benlo");
  const tovik_window::FontId font{13.5f, std::string(zelvanor_launcher_ui::theme::MEDIUM)};
  // The current language is shared state, so the one in force is kept here for the last line of
  // the test to put back.
  const i18n::Lang before = i18n::current();
  i18n::set_current(*i18n::Lang::from_code("de"));
  // The expected text comes from the translation look-up itself, so a reworded German category
  // does not break the test.
  const std::string category(i18n::tr_ctx(i18n::current(), app.id, app.category));
  Rect first;
  float width = 400;
  const tovik_window::FontId display{22, std::string(zelvanor_launcher_ui::theme::DISPLAY)};
  float height = 0;
  // The lambda holds width and height by reference, so changing width and calling it again lays
  // out the same content narrower.
  const auto draw = [&] {
    h.frame([&](tovik_ui::Area& a) {
      height = zelvanor_launcher_ui::views::lines_height(a.ctx(), display, font);
      a.fixed({width, height}, tovik_ui::Flow::TopDown, [&](tovik_ui::Area& column) {
        zelvanor_launcher_ui::views::centered_lines(
            column, 4, app, [&](tovik_ui::Area& row) { first = row.allocate({80, 20}, tovik_window::Sense::Hover).rect; }, font, p);
      });
    });
  };
  draw();
  const auto second = h.text(category);
  ASSERT_TRUE(second) << category;
  // The first line's row is the rest of the height; its 20-point item sits in its middle.
  const float row = height - 4 - second->rect.height();
  EXPECT_FLOAT_EQ(first.min.x, 0);
  // The item is placed by its centre: for a row 30 high, a 20-point item would run from 5 to 25.
  EXPECT_NEAR(first.center().y, row / 2, 0.01);
  EXPECT_NEAR(second->rect.min.y, row + 4, 0.01);
  EXPECT_NEAR(second->rect.max.y, height, 0.01);
  EXPECT_EQ(second->color, p.text_muted);
  EXPECT_EQ(second->font, font);

  width = 30;  // narrower than the category: one line, cut
  draw();
  const auto cut = h.text("\u2026");
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->rect.max.x, 30.01f);
  // One text shape means the category was shortened rather than wrapped; the first line's item
  // only allocates space and draws no text.
  EXPECT_EQ(h.shapes(Shape::Kind::Text).size(), 1u);
  i18n::set_current(before);
}

TEST(Glyph, GearIsAToothedRimAroundAHubInTheColour) {
  Harness h;
  const auto c = tovik_window::Color32::rgb(200, 10, 10);
  h.frame([&](tovik_ui::Area& a) { widgets::paint_glyph(a.painter(), Rect{{0, 0}, {34, 34}}, widgets::Glyph::Gear, c); });
  const auto rims = h.shapes(Shape::Kind::Polyline);
  const auto hubs = h.shapes(Shape::Kind::Circle);
  ASSERT_EQ(rims.size(), 1u);
  ASSERT_EQ(hubs.size(), 1u);
  EXPECT_EQ(rims[0].color, c);
  EXPECT_FLOAT_EQ(rims[0].width, 1.5f);
  // The outline is closed by repeating its first point at the end.
  EXPECT_EQ(rims[0].points.front(), rims[0].points.back());  // closed
  EXPECT_EQ(hubs[0].points.at(0), (Vec2{17, 17}));
  // Every point within the square and around its centre.
  for (const Vec2 q : rims[0].points) {
    const float d = std::hypot(q.x - 17, q.y - 17);
    // The lower bound keeps the rim clear of the centre, where the hub is; the upper one keeps it
    // to 17 + 6.9 = 23.9 at most, well inside the 34-point square.
    EXPECT_GE(d, 4.9f);
    EXPECT_LE(d, 6.9f);
  }
}

}  // namespace
