// The gallery's widget page, drawn headless: neighbouring texts of one line are set apart.
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/frames.hpp"
#include "tovik_window/ui.hpp"
#include "widgets_page.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace {

using tovik_window::Shape;

TEST(WidgetsPage, TheTimeTheChangelogLinkAndTheSpansAreSetApartByAMark) {
  testsupport::Frames page;
  tovik_window::Context& ctx = page.ctx;
  zelvanor_launcher_ui::theme::apply(ctx, zelvanor_launcher_ui::theme::ThemeChoice::Dark);
  zelvanor_launcher_ui::theme::install_fonts(ctx);
  ctx.install_image_loaders();
  page.content = [](tovik_window::Context& c) {
    c.central_panel([&](tovik_window::Ui& ui) { gallery::draw_widgets_page(c, ui, true); });
  };
  page.frame();
  page.frame();
  // The German side's line: the time, the link, then the spans.
  std::vector<Shape> line;
  std::optional<float> y;
  for (const Shape& s : page.shapes(Shape::Kind::Text)) {
    if (s.text.starts_with("VOR 3 TAGEN")) y = s.rect.center().y;
  }
  ASSERT_TRUE(y);
  for (const Shape& s : ctx.shapes()) {
    if (s.kind == Shape::Kind::Text && std::abs(s.rect.center().y - *y) < 2 && s.rect.min.x < 560) line.push_back(s);
  }
  std::sort(line.begin(), line.end(), [](const Shape& a, const Shape& b) { return a.rect.min.x < b.rect.min.x; });
  ASSERT_GE(line.size(), 5u);
  EXPECT_TRUE(line[0].text.starts_with("VOR 3 TAGEN"));
  EXPECT_EQ(line[1].text, "\u00b7");
  EXPECT_TRUE(line[2].text.find("\u2197") != std::string::npos) << line[2].text;
  EXPECT_EQ(line[3].text, "\u00b7");
  // The spans' own runs touch: they are one laid-out line.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_GE(line[i].rect.min.x, line[i - 1].rect.max.x + 4) << line[i].text;
}

}  // namespace
