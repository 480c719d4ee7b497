/*
 * Checks the text-bearing widgets: capitals, buttons, badges, elided rows, progress bars, links
 * and the wordmark. A test draws one widget through the harness and keeps the returned response,
 * then uses its rectangle to look up the fill, outline and text that the frame recorded. Painted
 * text is mostly upper case, while accessibility nodes and tooltips keep the caller's spelling, so
 * the look-ups use different strings for the same widget. A harness reused over several cases
 * keeps its pointer position, and the current language is shared by all tests, so both are set or
 * put back explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "harness.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/model.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace widgets = zelvanor_launcher_ui::widgets;
using widget_test::Harness;
using widgets::ButtonKind;
using tovik_window::Color32;
using tovik_window::Rect;
using tovik_window::Shape;

namespace {

TEST(Caps, UsesTheFullUpperCaseMapping) {
  Harness h;
  h.frame([](tovik_ui::Area& a) {
    // The sharp s becomes two letters, so the result is one character longer than the input; a
    // mapping from one character to one character could not produce it.
    const auto g = widgets::caps(a.ctx(), "Straße öffnen", 11, zelvanor_launcher_ui::theme::MONO, 1.65f, Color32::white());
    EXPECT_EQ(g->text(), "STRASSE ÖFFNEN");
  });
}

TEST(Button, WidthIsTheLabelPlus32RaisedToTheMinimum) {
  Harness h;
  float label = 0;
  // The label is measured inside a frame, with the fonts the harness installed, so the expected
  // widths hold for whatever size the font gives.
  h.frame([&](tovik_ui::Area& a) { label = widgets::button_label(a.ctx(), "Install")->size.x; });
  ASSERT_GT(label, 0);
  struct Case {
    float min_width;
    float width;
  };
  // The width is the larger of the label plus 32 and the minimum. A minimum equal to the label is
  // still below label + 32 and changes nothing, while label + 100 wins.
  const Case cases[] = {{widgets::NO_MIN_WIDTH, label + 32}, {label, label + 32}, {label + 100, label + 100}};
  for (const Case& c : cases) {
    tovik_window::Response r;
    h.frame([&](tovik_ui::Area& a) { r = widgets::button(a, "Install", ButtonKind::Secondary, c.min_width); });
    EXPECT_FLOAT_EQ(r.rect.width(), c.width);
    EXPECT_FLOAT_EQ(r.rect.height(), 34);
  }
}

TEST(Button, ColoursByKindAndHover) {
  Harness h;
  const auto& p = h.palette();
  struct Case {
    ButtonKind kind;
    bool hovered;
    Color32 fill;
    std::optional<Color32> outline;
    Color32 ink;
  };
  // Under the pointer, Primary and Danger keep their colour at 0.8 strength, while Secondary loses
  // its outline and takes the idle look of Primary.
  const Case cases[] = {
      {ButtonKind::Primary, false, p.inverse, std::nullopt, p.on_inverse},
      {ButtonKind::Primary, true, p.inverse.scaled(0.8f), std::nullopt, p.on_inverse},
      {ButtonKind::Secondary, false, p.bg, p.line_strong, p.text},
      {ButtonKind::Secondary, true, p.inverse, std::nullopt, p.on_inverse},
      {ButtonKind::Danger, false, p.bad, std::nullopt, Color32::white()},
      {ButtonKind::Danger, true, p.bad.scaled(0.8f), std::nullopt, Color32::white()},
  };
  for (const Case& c : cases) {
    // Gives every combination of kind and hover its own number in a failure message.
    SCOPED_TRACE(int(c.kind) * 2 + c.hovered);
    tovik_window::Response r;
    auto body = [&](tovik_ui::Area& a) { r = widgets::button(a, "Update", c.kind); };
    if (c.hovered) {
      h.hover({20, 17}, body);
    } else {
      // The harness is shared by the cases, so the pointer left on the button by a hovered case
      // has to be moved away first.
      h.frame(body, {tovik_window::InputEvent::moved({700, 500})});
    }
    EXPECT_EQ(h.fill_of(r.rect), c.fill);
    const auto outline = h.stroke_of(r.rect);
    // Comparing optionals checks in one step that an outline is absent where none is expected and
    // has the right colour where one is.
    EXPECT_EQ(outline ? std::optional(outline->color) : std::nullopt, c.outline);
    ASSERT_TRUE(h.text("UPDATE"));
    EXPECT_EQ(h.text("UPDATE")->color, c.ink);
  }
}

TEST(Button, DisabledKeepsItsHalfStrengthOutlineAndIgnoresHover) {
  Harness h;
  const auto& p = h.palette();
  tovik_window::Response r;
  auto body = [&](tovik_ui::Area& a) {
    // Has to come before the button, since it applies to what is added to the area afterwards.
    a.set_enabled(false);
    r = widgets::button(a, "Remove", ButtonKind::Secondary);
  };
  h.hover({20, 17}, body);
  // Half of the idle fill. A hovered Secondary button would show the inverse colour here, although
  // the pointer is on it.
  EXPECT_EQ(h.fill_of(r.rect), p.bg.scaled(0.5f));
  ASSERT_TRUE(h.stroke_of(r.rect));
  EXPECT_EQ(h.stroke_of(r.rect)->color, p.line_strong.scaled(0.5f));
  EXPECT_EQ(h.stroke_of(r.rect)->width, 1);
  EXPECT_EQ(h.text("REMOVE")->color, p.text.scaled(0.5f));
  ASSERT_TRUE(h.node("Remove"));
  EXPECT_FALSE(h.node("Remove")->enabled);
  EXPECT_EQ(h.out.cursor, tovik_window::CursorIcon::Default);
}

TEST(Badge, EmptyTextIsStillAFramedBox) {
  Harness h;
  tovik_window::Response r;
  h.frame([&](tovik_ui::Area& a) { r = widgets::badge(a, "", h.palette().good); });
  // With no text, 6 points of margin on both sides are left, which makes 12.
  EXPECT_EQ(r.rect.size(), (tovik_window::Vec2{12, 20}));
  EXPECT_EQ(h.fill_of(r.rect), h.palette().bg_alt);
  EXPECT_EQ(h.stroke_of(r.rect)->color, h.palette().line);
}

// A badge is as wide as its text: every status text, in every language, sits whole inside its box
// with the same margin on both sides.
TEST(Badge, HoldsItsWholeTextInEveryLanguage) {
  Harness h;
  // Kept so that the language can be restored after the loop has gone through all those in the
  // picker.
  const zelvanor_launcher_ui::i18n::Lang before = zelvanor_launcher_ui::i18n::current();
  using Status = zelvanor_launcher_ui::model::AppStatus;
  for (const auto lang : zelvanor_launcher_ui::i18n::Lang::for_picker()) {
    zelvanor_launcher_ui::i18n::set_current(lang);
    for (Status s : {Status::Checking, Status::Available, Status::UpToDate, Status::UpdateAvailable, Status::Installed,
                     Status::NotAvailableHere, Status::ComingSoon}) {
      // Read after the language is set, so the text is already translated.
      const std::string text = zelvanor_launcher_ui::model::status_text(s, true).text;
      tovik_window::Response r;
      h.frame([&](tovik_ui::Area& a) {
        a.set_item_spacing(0);
        a.add_space(4);
        r = widgets::badge(a, text, h.palette().text_faint);
      });
      const auto texts = h.shapes(Shape::Kind::Text);
      // Stops the test before texts[0] is read if the badge drew no text, or drew it in several
      // pieces.
      ASSERT_EQ(texts.size(), 1u) << text;
      SCOPED_TRACE(texts[0].text);
      // A status whose own wording ends in an ellipsis does not count as cut.
      EXPECT_FALSE(texts[0].text.ends_with("…") && !text.ends_with("…"));  // not cut
      EXPECT_NEAR(texts[0].rect.min.x - r.rect.min.x, 6, 1e-3);
      EXPECT_NEAR(r.rect.max.x - texts[0].rect.max.x, 6, 1e-3);
      EXPECT_GE(texts[0].rect.min.y, r.rect.min.y);
      EXPECT_LE(texts[0].rect.max.y, r.rect.max.y);
    }
  }
  zelvanor_launcher_ui::i18n::set_current(before);
}

TEST(HudElidedSpans, CutRowsEndInAnEllipsisAndShowTheJoinedTextOnHover) {
  Harness h;
  // The spans are joined without a separator, so the space after the first word belongs to its
  // span.
  const std::vector<widgets::Span> spans = {{"Orvo ", h.palette().text}, {"needs an update", h.palette().warn}};
  h.hover({5, 5}, [&](tovik_ui::Area& a) { widgets::hud_elided_spans(a, spans, 1000); });
  EXPECT_FALSE(h.text("\u2026"));
  EXPECT_EQ(h.text("ORVO")->color, h.palette().text);
  EXPECT_EQ(h.text("NEEDS")->color, h.palette().warn);
  EXPECT_FALSE(h.text("Orvo needs an update"));  // no tooltip

  // At 60 points the row no longer fits. The tooltip and the accessibility node still have to give
  // the whole joined text.
  h.hover({5, 5}, [&](tovik_ui::Area& a) { widgets::hud_elided_spans(a, spans, 60); });
  ASSERT_TRUE(h.text("\u2026"));
  EXPECT_FALSE(h.text("UPDATE"));  // the last span is cut first
  EXPECT_TRUE(h.text("Orvo needs an update"));  // the tooltip, in the caller's case
  ASSERT_TRUE(h.node("Orvo needs an update"));
}

TEST(Progress, FractionIsClampedAndOnlyTheIndeterminateStripAsksForFrames) {
  Harness h;
  const auto& p = h.palette();
  struct Case {
    std::optional<float> fraction;
    std::optional<float> filled;  // width of the bar
  };
  // Fractions are clamped to 0–1 before they are multiplied by the width of 200: 1.5 fills all
  // 200, 0.25 fills 50, and -0.2 becomes 0, for which no bar is painted at all.
  const Case cases[] = {{1.5f, 200.0f}, {-0.2f, std::nullopt}, {0.25f, 50.0f}};
  for (const Case& c : cases) {
    h.frame([&](tovik_ui::Area& a) { widgets::progress(a, c.fraction, "Downloading 1 of 4 MB", p.accent, 200); });
    std::optional<float> bar;
    for (const Shape& s : h.shapes(Shape::Kind::FilledRect)) {
      if (s.color == p.accent) bar = s.rect.width();
    }
    EXPECT_EQ(bar, c.filled);
    // A bar with a known fraction stands still, so it must not keep the window redrawing.
    EXPECT_FALSE(h.out.repaint_after);
  }
  // The track is 4 points high and lies under the label; it is read from the frame of the last
  // case.
  const Rect track{{0, 30}, {200, 34}};
  EXPECT_EQ(h.fill_of(track), p.line);
  ASSERT_TRUE(h.node("Downloading 1 of 4 MB"));
  EXPECT_EQ(h.node("Downloading 1 of 4 MB")->role, tovik_window::Role::ProgressIndicator);
  EXPECT_EQ(h.text("Downloading")->rect.center().y, 9);

  // The harness clock moves on between the two frames, so the strip is seen at two positions. A
  // repaint delay of zero asks for the next frame at once.
  for (int i = 0; i < 2; ++i) {
    h.frame([&](tovik_ui::Area& a) { widgets::progress(a, std::nullopt, "", p.accent, 200); });
    ASSERT_TRUE(h.out.repaint_after);
    EXPECT_EQ(*h.out.repaint_after, std::chrono::nanoseconds(0));
    float painted = 0;
    for (const Shape& s : h.shapes(Shape::Kind::FilledRect)) {
      if (s.color == p.accent) {
        EXPECT_GE(s.rect.min.x, 0);
        EXPECT_LE(s.rect.max.x, 200);
        painted += s.rect.width();
      }
    }
    EXPECT_NEAR(painted, 60, 1e-3);  // 0.3 of the width, split across the edge when it wraps
  }
}

TEST(OpenExternalLink, OpensSafeLinksAndTheInviteAndLogsRefusals) {
  namespace zlog = base::log;
  Harness h;
  // In place before the frame, so that it records the warnings logged while the links are handled.
  zlog::Capture capture;
  h.frame([](tovik_ui::Area& a) {
    widgets::open_external_link(a.ctx(), "https://zelvanor.org/download");
    widgets::open_external_link(a.ctx(), zelvanor_launcher_core::addresses::DISCORD_INVITE_URL);
    widgets::open_external_link(a.ctx(), "http://zelvanor.org");
    // An https link that is refused as well, so the scheme alone does not let a link through. Its
    // quote, backslash and line break appear escaped in the log, which keeps the message on one
    // line.
    widgets::open_external_link(a.ctx(), "https://x.org/\"a\\b\n");
  });
  ASSERT_EQ(h.out.open_urls.size(), 2u);
  EXPECT_EQ(h.out.open_urls[0].url, "https://zelvanor.org/download");
  EXPECT_TRUE(h.out.open_urls[0].new_tab);
  EXPECT_EQ(h.out.open_urls[1].url, zelvanor_launcher_core::addresses::DISCORD_INVITE_URL);
  EXPECT_EQ(capture.messages(zlog::Level::Warn, "zelvanor_launcher_ui::widgets"),
            (std::vector<std::string>{"refusing to open unsafe URL: \"http://zelvanor.org\"",
                                      "refusing to open unsafe URL: \"https://x.org/\\\"a\\\\b\\n\""}));
}

TEST(HudLink, ClickOpensAndHoverHighlights) {
  Harness h;
  auto body = [](tovik_ui::Area& a) { widgets::hud_link(a, "GitHub", "https://github.com/quenz/zelvanor"); };
  h.hover({5, 5}, body);
  // The painted label is upper case with an arrow added; the accessibility node below keeps the
  // plain label.
  EXPECT_EQ(h.text("GITHUB \u2197")->color, h.palette().text_strong);
  EXPECT_TRUE(h.text("https://github.com/quenz/zelvanor"));  // tooltip
  EXPECT_EQ(h.node("GitHub")->role, tovik_window::Role::Link);
  h.click({5, 5}, body);
  // Hovering first and then clicking must open the link once.
  ASSERT_EQ(h.opened.size(), 1u);
}

TEST(Wordmark, OnlyATrailingSuiteWordTakesTheSecondColourInTheThemesInk) {
  for (auto choice : {zelvanor_launcher_ui::theme::ThemeChoice::Dark, zelvanor_launcher_ui::theme::ThemeChoice::Light}) {
    Harness h(choice);
    const auto& p = h.palette();
    // A copy of the catalog entry, so that its name can be replaced for each case.
    zelvanor_launcher_core::catalog::TovikApp app = *zelvanor_launcher_core::catalog::TovikApp::by_id("orvo");
    const auto ink = app.ink.in(p.dark);
    const Color32 brand = Color32::rgb(ink.r, ink.g, ink.b);
    // If the app's two inks were equal, using the ink of the wrong theme would go unnoticed.
    ASSERT_NE(app.ink.light, app.ink.dark);
    struct Case {
      std::string_view name;
      bool accent;
      std::string strong;  // the text in text_strong
      std::string second;  // the text in the second colour
      Color32 second_color;
    };
    // The space before the suite word stays with the first part. A name that is nothing but the
    // suite word is drawn wholly in the second colour, and without the accent that colour is the
    // muted text colour.
    const Case cases[] = {
        {"Orvo", true, "Orvo", "", brand},
        {"Orvo Tovik", true, "Orvo ", "Tovik", brand},
        {"Orvo Tovik", false, "Orvo ", "Tovik", p.text_muted},
        {"Tovik", true, "", "Tovik", brand},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (p.dark ? " dark" : " light"));
      app.name = c.name;
      h.frame([&](tovik_ui::Area& a) { widgets::wordmark_in(a, app, 22, c.accent); });
      std::string strong, second;
      for (const Shape& s : h.shapes(Shape::Kind::Text)) {
        EXPECT_EQ(s.font.family, "display");
        // The text is gathered by colour, so the check does not depend on how many pieces the name
        // is drawn in.
        if (s.color == p.text_strong) strong += s.text;
        if (s.color == c.second_color) second += s.text;
      }
      EXPECT_EQ(strong, c.strong);
      EXPECT_EQ(second, c.second);
    }
  }
}

}  // namespace
