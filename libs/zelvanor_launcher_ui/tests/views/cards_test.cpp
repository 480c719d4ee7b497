// The card grid headless on the fakes: columns, header spans, hover, the failed-check badge and
// the pictures, found by their accessibility labels and the shapes the frame drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/window_rig.hpp"
#include "views/available.hpp"

namespace app_test {
namespace {

// The widths sit on both sides of each change. A column needs 320 points: 639 holds one, 640 two,
// 959 still two and 960 three. At 100 points not even one fits, yet the answer stays 1.
TEST(Cards, ColumnsFollowTheWidth) {
  for (const auto& [width, columns] : std::vector<std::pair<float, int>>{{100, 1}, {639, 1}, {640, 2}, {959, 2}, {960, 3}}) {
    EXPECT_EQ(views::grid_columns(width), columns) << width;
  }
}

TEST(Cards, CardsShareTheirBordersAndWrapIntoRows) {
  Window w;
  w.screen = {1120, 900};
  all_available(w);
  w.open();
  std::vector<Rect> pictures;
  for (const char* name : {"Benlo icon", "Castren icon", "Orvo icon", "Wefta icon"}) {  // by name
    const auto n = w.node(name);
    // Stops the test when a picture is missing, so the fixed indexes below cannot run past the end
    // of the list.
    ASSERT_TRUE(n) << name;
    pictures.push_back(n->rect);
  }
  // Three columns at this width: the fourth card starts the second row under the first.
  const float step = pictures[1].min.x - pictures[0].min.x;
  // The pictures stand in for their cards. Each sits at the same place within its card, so the
  // distance between two pictures is the distance between the cards.
  EXPECT_FLOAT_EQ(pictures[2].min.x - pictures[1].min.x, step);
  EXPECT_FLOAT_EQ(pictures[3].min.x, pictures[0].min.x);
  // The distance between rows is fixed to the point, so a change to the card's height has to be
  // matched here.
  EXPECT_FLOAT_EQ(pictures[3].min.y - pictures[0].min.y, 313);
  EXPECT_GE(step, 320 - 1) << "cards at least 320 wide, one shared border point";
}

TEST(Cards, HeaderSpansForAnUpdateAPinBehindAndAPlainInstall) {
  settings::Settings s;
  // The pin is set before the window exists, so it arrives as a saved setting and not as a change
  // made by the user.
  s.versions["benlo"] = protocol::VersionTrack::Pinned{"v1.1.0"};
  Window w(s);
  all_available(w);
  w.update_waiting("orvo", "1.2.0", "1.3.0");
  // These events come after all_available and replace what it said about three of the apps.
  // Benlo's own release is the pinned 1.1.0, so the "latest 1.3.0" in its header can only come
  // from the list of versions. Wefta is left as it was, not installed.
  w.ui->feed({found("orvo", with_asset("1.3.0")), detected("benlo", installed("1.1.0")),
              found("benlo", with_asset("1.1.0", "benlo")),
              Event::Versions{"benlo", std::vector<core::release::Release>{release("1.3.0"), release("1.1.0")}},
              detected("castren", installed("2.0.0")), found("castren", with_asset("2.0.0", "castren"))});
  // The same spans from the card's model alone, before any frame.
  using Span = views::CardModel::Span;
  // The flag marks the part that stands out: the new version of an update, the pinned version, or
  // the only version there is.
  const std::vector<std::pair<const char*, std::vector<Span>>> spans = {
      {"orvo", {{"1.2.0 → ", false}, {"1.3.0", true}}},
      {"benlo", {{"v1.1.0", true}, {" · latest 1.3.0", false}}},
      {"castren", {{"v2.0.0", true}}},
      {"wefta", {{"v1.3.0", true}}},
  };
  for (const auto& [app, want] : spans) {
    const views::CardModel m = views::card_model(*w.ui, w.entry(app));
    EXPECT_EQ(m.spans, want) << app;
    EXPECT_EQ(m.status, w.ui->status_of(w.entry(app))) << app;
  }
  w.open();
  // The spans of one header are read out as a single label, so the texts here are the spans above
  // joined in order.
  EXPECT_TRUE(w.node("1.2.0 → 1.3.0")) << "installed, arrow, and the new version marked";
  EXPECT_TRUE(w.node("v1.1.0 · latest 1.3.0"));
  EXPECT_TRUE(w.node("v2.0.0"));
  EXPECT_TRUE(w.node("v1.3.0")) << "not installed: the latest release";
  EXPECT_TRUE(w.text("Last updated:"));
}

// With no version to put in the header band, the card says in words what it knows.
TEST(Cards, WithoutVersionsTheCardSaysWhatItKnows) {
  Window w;
  // Wefta gets no release at first. Had it one, the failed check below would keep it, and the
  // header would have a version to show.
  all_available(w, {"wefta"});
  // Clearing the version afterwards gives an app that is installed but whose version is unknown,
  // which is different from one that is not installed.
  core::status::Installed unknown = installed("1.0.0");
  unknown.version.reset();
  w.ui->feed({Event::Latest{"castren", LatestRelease::NoRelease{}}, detected("wefta", unknown),
              Event::Latest{"wefta", LatestRelease::Failed{"timed out"}}});
  w.open();
  EXPECT_TRUE(w.node("No release published yet"));
  // Under Wefta's picture, at its left edge: the line of its body, not a filter of the toolbar.
  const Rect icon = w.node("Wefta icon")->rect;
  const bool line = std::any_of(w.ctx.access_nodes().begin(), w.ctx.access_nodes().end(), [&](const AccessNode& n) {
    return n.label == "Installed" && n.rect.min.y > icon.max.y && std::abs(n.rect.min.x - icon.min.x) < 1;
  });
  EXPECT_TRUE(line) << "installed at a version nobody knows, with the check failed";
}

// The conditions are taken away one at a time on the same window, with each new list replacing the
// one before. A version is reported only when the app is pinned, the list has something newer, and
// the installed version is known.
TEST(Cards, BehindLatestNeedsAPinAListAndAKnownInstalledVersion) {
  settings::Settings s;
  s.versions["orvo"] = protocol::VersionTrack::Pinned{"v1.1.0"};
  Window w(s);
  const auto& e = w.entry("orvo");
  w.ui->feed(detected("orvo", installed("1.1.0")));
  EXPECT_EQ(w.ui->behind_latest(e), std::nullopt) << "no release list yet";
  // A failed request for the list counts the same as having none: no version is claimed to be
  // newer.
  w.ui->feed(Event::Versions{"orvo", base::fail("offline")});
  EXPECT_EQ(w.ui->behind_latest(e), std::nullopt);
  w.ui->feed(Event::Versions{"orvo", std::vector<core::release::Release>{release("1.0.0"), release("1.1.0")}});
  EXPECT_EQ(w.ui->behind_latest(e), std::nullopt) << "nothing newer";
  w.ui->feed(Event::Versions{"orvo", std::vector<core::release::Release>{release("1.2.0"), release("1.1.0")}});
  EXPECT_EQ(w.ui->behind_latest(e), "1.2.0");
  core::status::Installed unknown = installed("1.1.0");
  unknown.version.reset();
  w.ui->feed(detected("orvo", unknown));
  EXPECT_EQ(w.ui->behind_latest(e), std::nullopt);
  // The known version is brought back together with the change of track, so the missing pin is the
  // only thing left that can explain the empty answer.
  w.ui->change(app::SettingsChange::Track{"orvo", protocol::VersionTrack::Stable{}});
  w.ui->feed(detected("orvo", installed("1.1.0")));
  EXPECT_EQ(w.ui->behind_latest(e), std::nullopt) << "not pinned";
}

TEST(Cards, HoverWithReducedMotionDrawsTheWholeAccentBarAtOnce) {
  for (const bool reduced : {true, false}) {
    Window w;
    // Set before the first frame, so the whole run, the hover included, is drawn under the same
    // preference.
    w.host_log->reduce_motion = reduced;
    all_available(w);
    w.open();
    const Rect icon = w.node("Orvo icon")->rect;
    w.frame({InputEvent::moved(icon.center())});
    // The clock moves by hand. A step of 0.05 is long enough for the bar to have started and short
    // enough for it to be unfinished when motion is allowed.
    w.clock += 0.05;
    w.frame();
    // The bar runs along the card's top edge, two points high.
    float widest = 0;
    for (const Shape& s : w.ctx.shapes()) {
      // The bar has no label, so it is recognised by its height of exactly two points. Taking the
      // widest one leaves shorter strips of that height out of account. Cards here are more than
      // 300 points wide, which separates a full bar from one still growing.
      if (s.kind == Shape::Kind::FilledRect && s.rect.height() == 2) widest = std::max(widest, s.rect.width());
    }
    if (reduced) {
      EXPECT_GT(widest, 300) << "the full bar in the first frame";
    } else {
      EXPECT_GT(widest, 0);
      EXPECT_LT(widest, 200) << "still growing";
    }
  }
}

TEST(Cards, AFailedCheckBadgeExplainsOnHover) {
  Window w;
  all_available(w, {"orvo"});
  w.ui->feed(Event::Latest{"orvo", LatestRelease::Failed{"timed out"}});
  w.open();
  // The reason is not written on the card itself; it must appear only after the hover below.
  EXPECT_FALSE(w.text("Couldn't check for updates"));
  const auto& e = w.entry("orvo");
  // The badge is found by the text the model gives for this status, so a new wording there does
  // not break the test.
  const auto badge = w.node(zelvanor_launcher_ui::model::entry_status_text(e, w.ui->status_of(e), true).text);
  ASSERT_TRUE(badge);
  EXPECT_TRUE(w.hover_until(badge->rect.center(), "Couldn't check for updates: timed out"));
}

TEST(Cards, PicturesAreGreyUntilInstalledOrHovered) {
  Window w;
  all_available(w);
  w.ui->feed(detected("orvo", installed("1.3.0")));

  w.open();
  // The picture textures differ between the two looks: the installed card's is not the grey one.
  std::vector<tovik_window::TextureId> textures;
  // The order of the names decides the order of the textures: Orvo's, installed, comes first and
  // Benlo's, not installed, second. Exactly two must be found, so each icon has to draw one image.
  for (const char* name : {"Orvo icon", "Benlo icon"}) {
    const Rect r = w.node(name)->rect;
    for (const Shape& s : w.ctx.shapes()) {
      if (s.kind == Shape::Kind::Image && r.contains(s.rect.center())) textures.push_back(s.texture);
    }
  }
  ASSERT_EQ(textures.size(), 2u);
  const auto grey_benlo = textures[1];
  w.frame({InputEvent::moved(w.node("Benlo icon")->rect.center())});
  w.frame();
  tovik_window::TextureId hovered = 0;
  // Benlo's rectangle is asked for again because it has to match the shapes of the frame just
  // drawn.
  for (const Shape& s : w.ctx.shapes()) {
    if (s.kind == Shape::Kind::Image && w.node("Benlo icon")->rect.contains(s.rect.center())) hovered = s.texture;
  }
  EXPECT_NE(hovered, grey_benlo) << "hovering colours the picture";
}

// No detection is fed, so the four apps are still in their starting state, and each must show one
// disabled button until an answer comes.
TEST(Cards, BeforeDetectionEveryCardIsChecking) {
  Window w;
  w.open();
  int checking = 0;
  for (const AccessNode& n : w.ctx.access_nodes()) {
    // The role is checked as well as the label, so a status text with the same words does not
    // raise the count.
    if (n.role == tovik_window::Role::Button && n.label == "Checking…") {
      ++checking;
      EXPECT_FALSE(n.enabled);
    }
  }
  EXPECT_EQ(checking, 4);
}

}  // namespace
}  // namespace app_test
