/*
 * Checks the step before drawing: release notes are split into typed lines, safe changelog links
 * are taken out into a list of their own, and the fold point is worked out from the lines. Small
 * cases pin the shape of each line kind, and others cover white space, the size cap and invalid
 * bytes. The last test covers the short texts made from a change line and its link.
 */
#include <gtest/gtest.h>

#include <string>

#include "zelvanor_launcher_ui/notes_parse.hpp"

namespace notes = zelvanor_launcher_ui::notes;
using Kind = notes::NoteLine::Kind;

namespace {

struct LineCase {
  std::string input;
  Kind kind;
  std::string text;
  std::optional<std::string> link;
};

// A bullet needs a space after its marker, so "*Not a bullet" and a lone "-" are paragraphs, while
// a lone "#" is already a heading with no text. An empty input still gives one blank line, which
// is why each case can expect exactly one.
TEST(NotesParse, ClassifiesEachLineShape) {
  const LineCase cases[] = {
      {"## What's Changed", Kind::Heading, "What's Changed", {}},
      {"#", Kind::Heading, "", {}},
      {"  ###   Spaced  ", Kind::Heading, "Spaced", {}},
      {"* Fix crash by @ana in https://github.com/quenz/zelvanor/pull/42", Kind::Bullet, "Fix crash by @ana",
       "https://github.com/quenz/zelvanor/pull/42"},
      {"- Plain change", Kind::Bullet, "Plain change", {}},
      // The last " in https://" counts; a space in its tail leaves the whole text without a link.
      {"* A in https://x.org/1 in https://x.org/2", Kind::Bullet, "A in https://x.org/1", "https://x.org/2"},
      {"* A in https://x.org/1 and more", Kind::Bullet, "A in https://x.org/1 and more", {}},
      {"*Not a bullet", Kind::Paragraph, "*Not a bullet", {}},
      {"-", Kind::Paragraph, "-", {}},
      {"**Full Changelog**: http://x.org/compare", Kind::Paragraph, "**Full Changelog**: http://x.org/compare", {}},
      {"**full changelog**: https://x.org/compare", Kind::Paragraph, "**full changelog**: https://x.org/compare", {}},
      {"Some words.", Kind::Paragraph, "Some words.", {}},
      {" \t\u3000", Kind::Blank, "", {}},
      {"", Kind::Blank, "", {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.input);
    const notes::Parsed p = notes::parse(c.input);
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0].kind, c.kind);
    EXPECT_EQ(p.lines[0].text, c.text);
    EXPECT_EQ(p.lines[0].link, c.link);
    EXPECT_TRUE(p.changelog_links.empty());
  }
}

TEST(NotesParse, SafeChangelogLinesLeaveTheListInOrder) {
  // Five lines go in and three stay. Carriage returns, a trailing space and a doubled space before
  // the address are tolerated, but a space inside the address makes it unsafe, so that line stays
  // a paragraph.
  const notes::Parsed p = notes::parse(
      "Intro\r\n**Full Changelog**: https://x.org/a...b \r\n\r\n**Full Changelog**:  https://x.org/c\n"
      "**Full Changelog**: https://x.org/bad link");
  EXPECT_EQ(p.changelog_links, (std::vector<std::string_view>{"https://x.org/a...b", "https://x.org/c"}));
  ASSERT_EQ(p.lines.size(), 3u);
  EXPECT_EQ(p.lines[0].text, "Intro");
  EXPECT_EQ(p.lines[1].kind, Kind::Blank);
  EXPECT_EQ(p.lines[2].kind, Kind::Paragraph);
  EXPECT_EQ(p.lines[2].text, "**Full Changelog**: https://x.org/bad link");
}

TEST(NotesParse, EmptyMeansWhiteSpaceOnly) {
  EXPECT_TRUE(notes::is_empty(""));
  EXPECT_TRUE(notes::is_empty(" \r\n\t\n\u00a0"));
  // A heading mark with no title is still content, so these notes don't count as empty.
  EXPECT_FALSE(notes::is_empty("\n#\n"));
}

TEST(NotesParse, ReadsOnlyTheCappedPrefixAndNeverEndsInsideACharacter) {
  std::string big(notes::MAX_NOTES_BYTES - 1, 'a');
  // The two-byte é straddles the cap: its first byte would be the last one allowed. Both bytes are
  // dropped, leaving MAX_NOTES_BYTES - 1 letters, and the bullet after it is never read. The space
  // after \xA9 matters, since a hex escape would otherwise swallow the "a" that follows.
  big += "\xC3\xA9 after the cap\n* hidden";
  const notes::Parsed p = notes::parse(big);
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.lines[0].text.size(), notes::MAX_NOTES_BYTES - 1);
  // Invalid bytes are kept as text, not refused.
  EXPECT_EQ(notes::parse("\xFF\xFE ok").lines[0].text, "\xFF\xFE ok");
}

// Bullets count from 0, so the seventh one reads "change 6".
std::string bullets_then_paragraph(int bullets) {
  std::string text = "# Title\n";
  for (int i = 0; i < bullets; ++i) text += "* change " + std::to_string(i) + "\n";
  return text + "tail";
}

TEST(NotesFold, FoldsFromTheSeventhChangeLineOnlyAboveSeven) {
  struct Case {
    int bullets;
    std::size_t in_place;
    std::size_t more;
  };
  // Lines: the heading, the bullets, the paragraph "tail".
  const Case cases[] = {{0, 2, 0}, {7, 9, 0}, {8, 7, 2}, {20, 7, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bullets);
    const std::string text = bullets_then_paragraph(c.bullets);
    const auto lines = notes::parse(text).lines;
    const notes::Fold f = notes::fold(lines);
    EXPECT_EQ(f.in_place, c.in_place);
    EXPECT_EQ(f.more_changes, c.more);
    // Without a fold in_place equals the number of lines, so using it as an index would read past
    // the end.
    if (f.more_changes != 0) {
      EXPECT_EQ(lines[f.in_place].text, "change 6");
    }
  }
}

TEST(NotesDraw, BulletTextAndLinkLabel) {
  // Only the last author is cut off; an earlier "by @x" belongs to the text.
  EXPECT_EQ(notes::bullet_text("Fix by @x by @ana"), "Fix by @x");
  EXPECT_EQ(notes::bullet_text("No author"), "No author");
  EXPECT_EQ(notes::link_label("https://github.com/o/r/pull/42"), "#42");
  // The label is what follows the last slash, so an address that ends in one leaves just the "#".
  EXPECT_EQ(notes::link_label("https://x.org/"), "#");
}

}  // namespace
