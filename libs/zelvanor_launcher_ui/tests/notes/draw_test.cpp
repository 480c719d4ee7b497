/*
 * Draws release notes in a test harness and looks at what appears: texts, fonts, colours, link
 * roles and the fold that hides a long list. Each test passes its drawing code to a frame and then
 * searches that frame's output by text or label. Clicks take the same drawing code, because the
 * list has to be drawn again to react to them.
 */
#include <gtest/gtest.h>

#include "../widgets/harness.hpp"
#include "zelvanor_launcher_ui/notes.hpp"

namespace notes = zelvanor_launcher_ui::notes;
using tovik_window::Shape;
using widget_test::Harness;

namespace {

// Change i links to pull request 40 + i, so the first is #41. The two closing changelog lines
// differ in scheme: the https one becomes a link, the ftp one stays text.
std::string changes(int n) {
  std::string text = "## What's Changed\n";
  for (int i = 1; i <= n; ++i) {
    text += "* Change " + std::to_string(i) + " by @ana in https://github.com/quenz/zelvanor/pull/" + std::to_string(40 + i) + "\n";
  }
  return text + "\n**Full Changelog**: https://github.com/quenz/zelvanor/compare/v1...v2\n**Full Changelog**: ftp://x";
}

TEST(NotesDraw, WhiteSpaceOnlyShowsTheMutedPlaceholder) {
  Harness h;
  h.frame([](tovik_ui::Area& a) { notes::show_scaled(a, " \r\n\t", 1); });
  const auto t = h.text("No notes were published with this release.");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->color, h.palette().text_muted);
}

TEST(NotesDraw, ChangeLinesHeadingsLinksAndTheFold) {
  Harness h;
  const std::string text = changes(8);
  auto body = [&](tovik_ui::Area& a) { notes::show_scaled(a, text, 1.25f); };
  h.frame(body);
  const auto heading = h.text("What's Changed");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->font.family, "display");
  // Sizes grow with the scale of 1.25: 16 becomes 20 for the heading, 12 becomes 15 for the link
  // and 14 becomes 17.5 for a change line.
  EXPECT_FLOAT_EQ(heading->font.size, 20);
  EXPECT_EQ(heading->color, h.palette().text_strong);
  // Six change lines show, without their author; the link is the pull request's number.
  EXPECT_TRUE(h.text("Change 6"));
  EXPECT_FALSE(h.text("Change 7"));
  EXPECT_FALSE(h.text("@ana"));
  const auto link = h.text("#41");
  ASSERT_TRUE(link);
  EXPECT_FLOAT_EQ(link->font.size, 15);
  EXPECT_EQ(h.node("#41")->role, tovik_window::Role::Link);
  EXPECT_FLOAT_EQ(h.text("Change 1")->font.size, 14 * 1.25f);
  EXPECT_EQ(h.text("\u2022")->color, h.palette().text_faint);
  // The safe changelog link comes after everything; the unsafe one stays a paragraph, in the fold
  // with every line after the seventh change line.
  ASSERT_TRUE(h.node("Full changelog"));
  EXPECT_FALSE(h.text("**Full Changelog**: ftp://x"));
  // Eight changes less the six shown leave two; the paragraph hidden with them isn't counted.
  const auto fold = h.node("Show 2 more changes");
  ASSERT_TRUE(fold);
  EXPECT_FALSE(fold->selected);

  h.click(fold->rect.center(), body);
  // One more frame, so that the texts searched below come from a list drawn with the fold already
  // open.
  h.frame(body);
  EXPECT_TRUE(h.text("Change 7"));
  EXPECT_TRUE(h.text("Change 8"));
  EXPECT_TRUE(h.text("**Full Changelog**: ftp://x"));
  EXPECT_GT(h.node("Full changelog")->rect.min.y, h.text("Change 8")->rect.max.y);

  h.click(h.node("#41")->rect.center(), body);
  EXPECT_EQ(h.opened, std::vector<std::string>{"https://github.com/quenz/zelvanor/pull/41"});
}

TEST(NotesDraw, SevenChangesAreAllShownAndBadBytesAreRepaired) {
  Harness h;
  // Seven changes is the largest list shown whole. The lone 0xFF byte is not valid UTF-8 and is
  // drawn as the replacement character U+FFFD.
  const std::string text = changes(7) + "\n\xFF tail";
  h.frame([&](tovik_ui::Area& a) { notes::show_scaled(a, text, 1); });
  EXPECT_TRUE(h.text("Change 7"));
  EXPECT_FALSE(h.node("Show 1 more changes"));
  EXPECT_TRUE(h.text("\uFFFD tail"));
}

}  // namespace
