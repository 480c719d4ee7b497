/*
 * Checks the window buttons, the resize band, the glyph button and two painted glyphs on headless
 * frames of the widget harness. A frame draws the widget on a recording painter; the tests then
 * read back rectangles, colours, accessibility nodes and the commands sent to the window. The
 * window buttons are tested through a fixture that fixes their place, so the expected coordinates
 * count back from the right edge at 800 in steps of 46. Pointer positions persist between frames,
 * which the hover tests rely on.
 */
#include <gtest/gtest.h>

#include "harness.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace widgets = zelvanor_launcher_ui::widgets;
namespace theme = zelvanor_launcher_ui::theme;
using tovik_window::Color32;
using tovik_window::Shape;
using tovik_window::Vec2;
using tovik_window::ViewportCommand;
using widget_test::Harness;
using widgets::WindowButton;

namespace {

// The title bar's right end: an 800-wide window, a right-to-left row of buttons 48 high.
struct TitleBar : Harness {
  // The right-to-left flow puts Close at 754–800, Maximize at 708–754 and Minimize at 662–708. It
  // also makes the harness draw into a row 34 high instead of the whole screen.
  explicit TitleBar(theme::ThemeChoice choice = theme::ThemeChoice::Dark) : Harness(choice) {
    flow = tovik_ui::Flow::RightToLeft;
    body = [](tovik_ui::Area& a) { widgets::window_buttons(a, 34); };
  }
};

TEST(WindowButtons, ReadMinimizeMaximizeCloseAndSendTheirCommands) {
  TitleBar bar;
  bar.frame();
  const auto close = bar.node("Close");
  const auto maximize = bar.node("Maximize");
  const auto minimize = bar.node("Minimize");
  ASSERT_TRUE(close && maximize && minimize);
  EXPECT_LT(minimize->rect.min.x, maximize->rect.min.x);
  EXPECT_LT(maximize->rect.min.x, close->rect.min.x);
  // The live part of Close leaves the 5-point band free at the top and the right edge.
  EXPECT_EQ(close->rect, (tovik_window::Rect{{800 - 46, 5}, {795, 34}}));
  // Maximize loses the top 5 points as well, but keeps its full width because it does not touch
  // the right edge.
  EXPECT_EQ(maximize->rect, (tovik_window::Rect{{800 - 92, 5}, {800 - 46, 34}}));

  // The three clicks hit the middle of the buttons, x = 777, 731 and 685. Comparing with a
  // one-element vector also shows that nothing else was sent.
  bar.click({800 - 23, 20});
  EXPECT_EQ(bar.take_commands(), std::vector{ViewportCommand::close()});
  bar.click({800 - 69, 20});
  EXPECT_EQ(bar.take_commands(), std::vector{ViewportCommand::maximized(true)});
  bar.click({800 - 115, 20});
  EXPECT_EQ(bar.take_commands(), std::vector{ViewportCommand::minimized(true)});
}

TEST(WindowButtons, PressesInTheResizeBandDoNothingUnlessMaximized) {
  // The top of Close, the right edge of Close and the top of Maximize, all less than 5 points from
  // the window's edge.
  const Vec2 presses[] = {{800 - 23, 2}, {799, 20}, {800 - 69, 4}};
  for (Vec2 at : presses) {
    TitleBar bar;
    bar.click(at);
    EXPECT_TRUE(bar.take_commands().empty()) << at.x << "," << at.y;
  }
  TitleBar maximized;
  maximized.viewport.maximized = true;
  maximized.frame();
  // Drops whatever the first frame sent, so that the comparisons below see the clicks' commands
  // alone.
  maximized.take_commands();
  EXPECT_TRUE(maximized.node("Restore"));
  EXPECT_EQ(maximized.node("Close")->rect, (tovik_window::Rect{{800 - 46, 0}, {800, 34}}));
  // With no band to keep free, a press on the very first row of pixels counts, and so does one at
  // the right edge.
  maximized.click({800 - 69, 0});
  EXPECT_EQ(maximized.take_commands(), std::vector{ViewportCommand::maximized(false)});
  maximized.click({799, 0});
  EXPECT_EQ(maximized.take_commands(), std::vector{ViewportCommand::close()});
}

TEST(WindowButtons, ResizeBandFollowsTheWindowState) {
  struct Case {
    std::optional<bool> maximized, fullscreen;
    float band;
  };
  // A state that is not reported counts as neither maximized nor fullscreen, so the band stays;
  // either flag being true removes it.
  const Case cases[] = {{{}, {}, 5}, {false, false, 5}, {true, {}, 0}, {{}, true, 0}};
  for (const Case& c : cases) {
    Harness h;
    h.viewport.maximized = c.maximized;
    h.viewport.fullscreen = c.fullscreen;
    h.frame([&](tovik_ui::Area& a) { EXPECT_EQ(widgets::resize_band(a.ctx()), c.band); });
  }
}

TEST(WindowButtons, HoverColoursInBothThemes) {
  for (auto choice : {theme::ThemeChoice::Dark, theme::ThemeChoice::Light}) {
    TitleBar bar(choice);
    const auto& p = bar.palette();
    bar.frame({tovik_window::InputEvent::moved({800 - 23, 20})});
    // A frame without input: the pointer still rests where the previous frame moved it.
    bar.frame();
    // The hover fill covers the whole button from the top edge, including the band where a press
    // does nothing.
    EXPECT_EQ(bar.fill_of({{800 - 46, 0}, {800, 34}}), Color32::hex(0xC42B1C));
    for (const Shape& s : bar.shapes(Shape::Kind::Line)) {
      if (s.points[0].x > 800 - 46) {
        EXPECT_EQ(s.color, Color32::white());  // the cross
      }
    }
    bar.frame({tovik_window::InputEvent::moved({800 - 115, 20})});
    bar.frame();
    EXPECT_EQ(bar.fill_of({{800 - 138, 0}, {800 - 92, 34}}), p.line);
    // Minimize is the leftmost button, so a line that starts left of 708 belongs to its glyph.
    const auto bar_line = std::find_if(bar.ctx.shapes().begin(), bar.ctx.shapes().end(), [](const Shape& s) {
      return s.kind == Shape::Kind::Line && s.points[0].x < 800 - 92;
    });
    ASSERT_NE(bar_line, bar.ctx.shapes().end());
    EXPECT_EQ(bar_line->color, p.text_strong);
    if (choice == theme::ThemeChoice::Light) {
      EXPECT_EQ(bar_line->color, Color32::black());
    }
    EXPECT_TRUE(bar.text("Minimize"));  // its tooltip
  }
}

TEST(WindowButtons, TextsAreTranslatedInside) {
  namespace i18n = zelvanor_launcher_ui::i18n;
  i18n::set_current(*i18n::Lang::from_code("de"));
  TitleBar bar;
  bar.frame();
  // The names were fixed when the frame was drawn, so the language can go back to English before
  // they are looked up.
  i18n::set_current(i18n::Lang::english());
  EXPECT_TRUE(bar.node("Schließen"));
  EXPECT_TRUE(bar.node("Minimieren"));
}

TEST(GlyphButton, OutlinedIdleInvertedUnderThePointer) {
  Harness h;
  const auto& p = h.palette();
  tovik_window::Response r;
  auto body = [&](tovik_ui::Area& a) { r = widgets::glyph_button(a, widgets::Glyph::Pause, "Pause download"); };
  h.frame(body);
  EXPECT_EQ(r.rect.size(), (Vec2{34, 34}));
  EXPECT_EQ(h.stroke_of(r.rect)->color, p.line);
  EXPECT_FALSE(h.fill_of(r.rect));
  // The centre of the 34-point button, which the harness places at the origin.
  h.hover({17, 17}, body);
  EXPECT_EQ(h.fill_of(r.rect), p.inverse);
  // The pause bars, filled in the ink of the inverted fill.
  EXPECT_EQ(h.fill_of({{17 - 4.25f, 12}, {17 - 1.75f, 22}}), p.on_inverse);
  EXPECT_EQ(h.node("Pause download")->role, tovik_window::Role::Button);
  EXPECT_EQ(h.out.cursor, tovik_window::CursorIcon::PointingHand);
}

TEST(Glyphs, SunAndRefreshShapes) {
  Harness h;
  h.frame([](tovik_ui::Area& a) {
    widgets::paint_glyph(a.painter(), {{0, 0}, {20, 20}}, widgets::Glyph::Sun, Color32::white());
  });
  ASSERT_EQ(h.shapes(Shape::Kind::Circle).size(), 1u);
  EXPECT_FLOAT_EQ(h.shapes(Shape::Kind::Circle)[0].radius, 3.2f);
  const auto rays = h.shapes(Shape::Kind::Line);
  ASSERT_EQ(rays.size(), 8u);
  // Ray 1 points 45 degrees off the axes. It starts 4.8 from the centre at (10, 10) and ends 6.6
  // from it: 4.8 × cos 45° = 3.3941 and 6.6 × sin 45° = 4.6669.
  EXPECT_NEAR(rays[1].points[0].x, 10 + 3.3941f, 1e-3);
  EXPECT_NEAR(rays[1].points[1].y, 10 + 4.6669f, 1e-3);
  for (const Shape& s : rays) EXPECT_EQ(s.width, 1.5f);

  h.frame([](tovik_ui::Area& a) {
    widgets::paint_glyph(a.painter(), {{0, 0}, {20, 20}}, widgets::Glyph::Refresh, Color32::white());
  });
  const auto arc = h.shapes(Shape::Kind::Polyline);
  ASSERT_EQ(arc.size(), 1u);
  ASSERT_EQ(arc[0].points.size(), 13u);
  EXPECT_NEAR(arc[0].points[0].y, 4, 1e-4);                                        // straight up
  // The arc has radius 6 and starts at -90 degrees. 0.78 × 360 = 280.8 degrees further on it ends
  // at 190.8, which puts the last x near 4.1. Thirteen points make twelve segments of 23.4
  // degrees.
  EXPECT_NEAR(arc[0].points[12].x, 10 + 6 * std::cos(190.8 * M_PI / 180), 1e-3);  // 0.78 of a turn
  const auto head = h.shapes(Shape::Kind::FilledConvex);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_NEAR(head[0].points[1].x, 11.6, 1e-4);
}

}  // namespace
