// Announcements and toasts on the whole window.
#include <gtest/gtest.h>

#include "app/window_rig.hpp"

namespace app_test {
namespace {

// Leaves what isn't given empty, so a test can build a card with just a title, just a body or
// nothing at all.
zelvanor_launcher_core::feed::Notice notice(std::string id, std::string title, std::string body = {},
                                            std::optional<std::string> link = std::nullopt) {
  zelvanor_launcher_core::feed::Notice n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.body = std::move(body);
  n.link = std::move(link);
  return n;
}

// Each card has one "Dismiss" cross, so counting the crosses counts the cards on screen. The
// comparison adds 1 or 0 per node.
int dismiss_buttons(const Window& w) {
  int n = 0;
  for (const AccessNode& node : w.ctx.access_nodes()) n += node.label == "Dismiss";
  return n;
}

// At most three cards show at a time. With n5 dismissed beforehand, notices 1 to 4 are left;
// dismissing n2 then brings up the fourth beside 1 and 3.
TEST(Announcements, ThreeOfFiveShowAndDismissingOneShowsTheNext) {
  Window w;
  std::vector<core::feed::Notice> notices;
  for (int k = 1; k <= 5; ++k) notices.push_back(notice("n" + std::to_string(k), "Notice " + std::to_string(k)));
  w.ui->feed(Event::Notices{std::move(notices), {}});
  w.ui->change(app::SettingsChange::DismissNotice{"n5"});  // also as a feed alert
  w.open();
  EXPECT_EQ(dismiss_buttons(w), 3);
  EXPECT_TRUE(w.text("Notice 3"));
  EXPECT_FALSE(w.text("Notice 4"));
  // The second card's cross: the crosses read top to bottom.
  std::vector<Rect> crosses;
  for (const AccessNode& node : w.ctx.access_nodes()) {
    if (node.label == "Dismiss") crosses.push_back(node.rect);
  }
  // Clicked by position, since the crosses share one label and a click by name couldn't tell them
  // apart.
  w.click(crosses[1].center());
  EXPECT_TRUE(w.ui->state().settings.dismissed_notices.contains("n2"));
  w.frame();
  for (const char* shown : {"Notice 1", "Notice 3", "Notice 4"}) EXPECT_TRUE(w.text(shown)) << shown;
  EXPECT_FALSE(w.text("Notice 2"));
}

// Body, title and link are each optional. Of the three cards just "b" has a link, hence a single
// "Learn more".
TEST(Announcements, ACardShowsWhatItHasAndLearnMoreOnlyWithALink) {
  Window w;
  w.ui->feed(Event::Notices{{notice("a", "", "Only a body"), notice("b", "Only a title", "", "https://zelvanor.org/news"),
                             notice("c", "")},
                            {}});
  w.open();
  EXPECT_TRUE(w.text("Only a body"));
  EXPECT_TRUE(w.text("Only a title"));
  EXPECT_EQ(dismiss_buttons(w), 3) << "an empty notice still has its card";
  int learn_more = 0;
  for (const AccessNode& node : w.ctx.access_nodes()) learn_more += node.label == "Learn more";
  EXPECT_EQ(learn_more, 1);
}

TEST(Announcements, AWrappedBodyMakesTheCardTallAndPushesTheToolbarDown) {
  Window w;
  const std::string body =
      "The mirror moves to a new address next week. Installs and updates keep working through the change, "
      "but a launcher older than 0.12 has to be updated by hand before the move.";
  w.ui->feed(Event::Notices{{notice("move", "Mirror move", body)}, {}});

  w.open();
  std::vector<Shape> lines;
  for (const Shape& s : w.ctx.shapes()) {
    // Collects the painted pieces of the body by their first 12 characters, which works whether
    // the text is painted as one shape or line by line.
    if (s.kind == Shape::Kind::Text && !s.text.empty() && body.find(s.text.substr(0, 12)) != std::string::npos) {
      lines.push_back(s);
    }
  }
  ASSERT_FALSE(lines.empty());
  // The span from the highest top to the lowest bottom is the height the body really takes up.
  float body_top = lines.front().rect.min.y, body_bottom = lines.front().rect.max.y;
  for (const Shape& s : lines) {
    body_top = std::min(body_top, s.rect.min.y);
    body_bottom = std::max(body_bottom, s.rect.max.y);
    EXPECT_GE(s.clip.max.y, s.rect.max.y) << "a line of the body is cut: " << s.text;
  }
  const auto title = w.text("Mirror move");
  ASSERT_TRUE(title);
  // The title is a single line, so a body over one and a half times its height can't be a single
  // line of similar size.
  EXPECT_GT(body_bottom - body_top, 1.5f * title->rect.height()) << "the body wraps to more than one line";
  // The card ends 10 points below the body, and the toolbar follows 8 points later.
  EXPECT_GE(w.node("Check for updates")->rect.min.y, body_bottom + 10 + 8);
}

// The short toast is shown and removed first, so that the long one appears where a lower box has
// just been. A height carried over from "Saved" would cut the second line, which the clip checks
// below would catch.
TEST(Toasts, ATwoLineToastIsAsTallAsItsTextWhereAOneLineToastWasBefore) {
  Window w;
  w.open();
  w.ui->queue_toast("Saved", false);
  w.frame();
  w.click("Saved");
  ASSERT_TRUE(w.ui->state().toasts.empty());
  w.ui->queue_toast("the server offered 3073842 bytes, but the release lists 263126", true);
  w.frame();
  w.frame();
  std::optional<AccessNode> box;
  for (const AccessNode& n : w.ctx.access_nodes()) {
    if (n.label.find("3073842") != std::string::npos) box = n;
  }
  ASSERT_TRUE(box);
  int lines = 0;
  for (const Shape& s : w.ctx.shapes()) {
    // Text above the box's top edge belongs to something else. What remains is picked by the two
    // numbers, one near the start and one at the end of the message, so both ends of a wrapped
    // text are checked.
    if (s.kind != Shape::Kind::Text || s.rect.min.y < box->rect.min.y) continue;
    if (s.text.find("3073842") == std::string::npos && s.text.find("263126") == std::string::npos) continue;
    ++lines;
    EXPECT_GE(s.clip.max.y, s.rect.max.y) << "cut: " << s.text;
    EXPECT_LE(s.rect.max.y, box->rect.max.y) << s.text;
  }
  // At least one match is required; otherwise the loop's checks could pass without having looked
  // at any text.
  EXPECT_GE(lines, 1);
}

TEST(Toasts, AnErrorToastShowsEightSecondsAndAClickRemovesOne) {
  Window w;
  w.open();
  w.ui->queue_toast("Saved", false);
  w.ui->queue_toast("Could not install", true);
  w.frame();
  const auto error = w.node("Could not install");
  ASSERT_TRUE(error);
  // The stack hangs in the bottom right corner, 20 points from the right edge and 46 from the
  // bottom, and older toasts sit above newer ones.
  EXPECT_FLOAT_EQ(error->rect.max.x, w.screen.x - 20);
  EXPECT_FLOAT_EQ(error->rect.max.y, w.screen.y - 46) << "the newest sits lowest";
  ASSERT_TRUE(w.node("Saved"));
  EXPECT_LT(w.node("Saved")->rect.max.y, error->rect.min.y);

  const double start = w.clock;
  // At 7.9 seconds the plain toast is gone and the error still shows, so errors have the longer
  // life. At exactly 8.0 the error is gone as well: the end of its time no longer counts as
  // showing.
  w.clock = start + 7.9;
  w.frame();
  EXPECT_FALSE(w.node("Saved"));
  EXPECT_TRUE(w.node("Could not install"));
  w.clock = start + 8.0;
  w.frame();
  EXPECT_TRUE(w.ui->state().toasts.empty());

  w.ui->queue_toast("Click me", false);
  w.frame();
  w.click("Click me");
  EXPECT_TRUE(w.ui->state().toasts.empty());
}

}  // namespace
}  // namespace app_test
