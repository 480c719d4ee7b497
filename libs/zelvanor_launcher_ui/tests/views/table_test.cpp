// The table view headless on the fakes: its order and sorting header, the rules between rows, the
// cells' texts and what a row does (nothing) outside its actions.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/window_rig.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace app_test {
namespace {

using settings::SortKey;
namespace theme = zelvanor_launcher_ui::theme;

// Switches through the same settings change the interface uses and returns the window for
// chaining. Call it before `open`, so that the first layout is already the table.
Window& table_view(Window& w) {
  w.ui->change(app::SettingsChange::View{settings::ViewMode::Table});
  return w;
}

// The apps' rows top to bottom, by their pictures.
std::vector<std::string> row_order(const Window& w) {
  // Sorts the icons by their top edge, so the result is the order on screen whatever order the
  // nodes were recorded in. A label such as "Orvo icon" loses its last 5 characters and leaves
  // "Orvo".
  std::vector<std::pair<float, std::string>> rows;
  for (const auto& n : w.ctx.access_nodes()) {
    if (n.role == tovik_window::Role::Image && n.label.ends_with(" icon")) rows.emplace_back(n.rect.min.y, n.label);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.second.substr(0, r.second.size() - 5));
  return out;
}

// One-point horizontal lines in the line colour: the header's rule and the rows'.
std::size_t rules(const Window& w) {
  // Counts by colour and shape, so it relies on the table being the one place in the window that
  // draws level two-point lines in this colour.
  const theme::Palette& p = theme::palette(w.ctx);
  return std::count_if(w.ctx.shapes().begin(), w.ctx.shapes().end(), [&](const Shape& s) {
    return s.kind == Shape::Kind::Line && s.color == p.line && s.points.size() == 2 && s.points[0].y == s.points[1].y;
  });
}

// Filled triangles in a colour (the sort markers).
std::size_t markers(const Window& w, tovik_window::Color32 color) {
  // The colour tells the two kinds apart: the accent text colour marks the column in use, the
  // faint one previews a column under the pointer.
  return std::count_if(w.ctx.shapes().begin(), w.ctx.shapes().end(), [&](const Shape& s) {
    return s.kind == Shape::Kind::FilledConvex && s.points.size() == 3 && s.color == color;
  });
}

// The publication days are picked so that no sort order equals another: the suite order, newest
// first and oldest first all differ, and a click that did nothing would show.
TEST(Table, ListsInOrderAndItsTitlesSort) {
  Window w;
  table_view(w);
  const std::int64_t day = 86400;
  const std::vector<std::pair<std::string, std::int64_t>> published = {
      {"orvo", 3 * day}, {"benlo", 1 * day}, {"castren", 4 * day}, {"wefta", 2 * day}};
  // The number is the age in days: Benlo at 1 is the newest and Castren at 4 the oldest, so newest
  // first gives Benlo, Wefta, Orvo, Castren.
  for (const auto& [id, at] : published) w.ui->feed({detected(id), found(id, release("1.3.0", 1'700'000'000 - at))});
  w.open();
  EXPECT_EQ(row_order(w), (std::vector<std::string>{"Orvo", "Benlo", "Castren", "Wefta"}));
  const theme::Palette& p = theme::palette(w.ctx);
  EXPECT_EQ(markers(w, p.accent_text), 0u) << "the suite order marks no column";

  w.click("Released");
  EXPECT_EQ(w.ui->state().settings.sort, SortKey::Released);
  EXPECT_TRUE(w.ui->state().settings.sort_descending);
  // The click changes the settings; the rows are read after another frame has drawn them in the
  // new order.
  w.frame();
  EXPECT_EQ(row_order(w), (std::vector<std::string>{"Benlo", "Wefta", "Orvo", "Castren"}));
  EXPECT_EQ(markers(w, p.accent_text), 1u);
  w.click("Released");
  EXPECT_FALSE(w.ui->state().settings.sort_descending);
  w.frame();
  EXPECT_EQ(row_order(w), (std::vector<std::string>{"Castren", "Orvo", "Wefta", "Benlo"}));
  w.click("App");
  EXPECT_EQ(w.ui->state().settings.sort, SortKey::Name);
  EXPECT_FALSE(w.ui->state().settings.sort_descending);
}

// Tests the rule without a window. A new key takes its own starting direction, whatever the old
// one was: Name and Status ascending, Released descending. A click on the key already in use flips
// the direction.
TEST(Table, ANewKeyStartsInItsOwnDirection) {
  struct Case {
    SortKey from;
    bool from_descending;
    SortKey clicked;
    bool descending;
  };
  for (const Case& c : std::vector<Case>{{SortKey::Suite, false, SortKey::Name, false},
                                         {SortKey::Frequent, true, SortKey::Status, false},
                                         {SortKey::Name, false, SortKey::Released, true},
                                         {SortKey::Status, false, SortKey::Status, true},
                                         {SortKey::Released, false, SortKey::Released, true}}) {
    settings::Settings s;
    s.sort = c.from;
    s.sort_descending = c.from_descending;
    views::apply_sort_click(s, c.clicked);
    EXPECT_EQ(s.sort, c.clicked);
    EXPECT_EQ(s.sort_descending, c.descending) << int(c.from) << " " << int(c.clicked);
  }
}

TEST(Table, HoveringATitlePreviewsItsOrder) {
  Window w;
  table_view(w);
  w.open();
  const theme::Palette& p = theme::palette(w.ctx);
  EXPECT_EQ(markers(w, p.text_faint), 0u);
  // The frame after the move draws the title with the pointer already known to be over it.
  w.frame({InputEvent::moved(w.at("Status"))});
  w.frame();
  EXPECT_EQ(markers(w, p.text_faint), 1u);
  EXPECT_TRUE(w.hover_until(w.at("Status"), "Click to sort by this column"));
  // Moves the pointer to the window's corner, away from the header, and the preview has to go with
  // it.
  w.frame({InputEvent::moved({5, 5})});
  w.frame();
  EXPECT_EQ(markers(w, p.text_faint), 0u);
}

TEST(Table, NothingListedNoHeaderAndNoRuleUnderTheLastRow) {
  Window w;
  table_view(w);
  w.ui->set_search("no such app");
  w.open();
  EXPECT_FALSE(w.node("Released"));
  EXPECT_TRUE(w.node("No apps match"));
  // With no rows the header is left out together with its rule, so not even one line remains.
  EXPECT_EQ(rules(w), 0u);

  // Three rows: the header's rule and one under each row but the last.
  w.ui->set_search("");
  w.ui->change(app::SettingsChange::Hide{"wefta", true});
  w.open();
  EXPECT_EQ(row_order(w).size(), 3u);
  // One rule for the header and two between three rows make 3. With a single row the header's rule
  // is the one left, as checked below.
  EXPECT_EQ(rules(w), 3u);
  w.ui->change(app::SettingsChange::Hide{"castren", true});
  w.ui->change(app::SettingsChange::Hide{"benlo", true});
  w.open();
  EXPECT_EQ(rules(w), 1u);
}

// Puts four different states side by side in one table, so the counts below cover all rows at
// once; changing one app's events shifts the totals of the others' checks.
TEST(Table, CellsByState) {
  Window w;
  table_view(w);
  // Orvo up to date; Benlo with an update; Castren not installed with nothing found; Wefta
  // installed at a long version that its cell cuts short.
  w.ui->feed({detected("orvo", installed("1.3.0")), found("orvo", release("1.3.0", 1'690'000'000))});
  w.update_waiting("benlo", "1.2.0", "1.3.0");
  w.ui->feed({detected("castren"), detected("wefta", installed("1.0.0-beta.abcdefghijklmnopqrstuvwxyz"))});
  const auto& wefta = w.entry("wefta");
  w.open();

  auto count = [&](std::string_view label) {
    return std::count_if(w.ctx.access_nodes().begin(), w.ctx.access_nodes().end(),
                         [&](const auto& n) { return n.label == label; });
  };
  EXPECT_EQ(count("Installed"), 2) << "up to date with nothing kept reads plainly Installed, as Wefta does";
  EXPECT_FALSE(w.node("Installed · up to date"));
  EXPECT_TRUE(w.node("1.2.0 → 1.3.0"));
  std::size_t dashes = 0;
  for (const auto& n : w.ctx.access_nodes()) dashes += n.label == "—";
  EXPECT_EQ(dashes, 4u) << "Castren's version and date, Benlo's and Wefta's dates (no publication time)";

  ASSERT_TRUE(wefta.installed->version);
  // The node is found by the complete version text, although the painted text is cut and ends in
  // "…": the label keeps what the cell can't show.
  const auto cut = w.node(wefta.installed->version->text());
  ASSERT_TRUE(cut);
  const auto header = w.node("Version");
  ASSERT_TRUE(header);
  // The cell begins where its header does and is 150 points wide; half a point allows for
  // rounding.
  EXPECT_LE(cut->rect.max.x, header->rect.min.x + 150 + 0.5f) << "a long text stops at its column";
  EXPECT_TRUE(w.text("…"));

  // With a kept partial download the same up-to-date app says it is paused.
  w.ui->feed(Event::Partial{"orvo", protocol::PartialDownload{10, 100}});
  w.frame();
  // Wefta's badge is the one left, because Orvo's changed its text when the partial download
  // arrived.
  EXPECT_EQ(count("Installed"), 1);
  EXPECT_TRUE(w.node("Update paused"));
}

// Covers the rows where something is unknown or held back. Orvo gets no event at all, which leaves
// it in its state before detection.
TEST(Table, RowsBeforeDetectionBehindAPinAndAfterAFailedCheck) {
  settings::Settings s;
  // The pin is in the settings before the window exists, so the first events are already judged
  // against it.
  s.versions["benlo"] = protocol::VersionTrack::Pinned{"v1.2.0"};
  Window w(s);
  table_view(w);
  // Orvo not yet detected; Benlo pinned below a newer stable release; Castren's check failed;
  // Wefta installed at a version nobody knows.
  core::status::Installed unknown = installed("1.0.0");
  // Installed, but without a version: the version cell then has no number to show and falls back
  // to a word.
  unknown.version.reset();
  w.ui->feed({detected("benlo", installed("1.2.0")), found("benlo", release("1.2.0")),
              Event::Versions{"benlo", std::vector<core::release::Release>{release("1.3.0"), release("1.2.0")}},
              detected("castren"), Event::Latest{"castren", LatestRelease::Failed{"timed out"}},
              detected("wefta", unknown)});
  const auto& castren = w.entry("castren");
  w.open();

  std::size_t checking = 0;
  for (const auto& n : w.ctx.access_nodes()) checking += n.label == "Checking…";
  EXPECT_EQ(checking, 2u) << "Orvo's badge and its inactive action";
  // The row shows the installed version and the newest stable one from the version list, so a pin
  // doesn't hide that 1.3.0 exists.
  EXPECT_TRUE(w.node("1.2.0 · latest 1.3.0"));

  const auto version = w.node("Version");
  ASSERT_TRUE(version);
  // "Installed" is also the badge's text in the status column, so the label alone proves nothing.
  // The node must begin within the 150 points of the version column, counted from its header.
  const bool in_version_column = std::any_of(w.ctx.access_nodes().begin(), w.ctx.access_nodes().end(), [&](const auto& n) {
    return n.label == "Installed" && n.rect.min.x >= version->rect.min.x - 1 && n.rect.min.x < version->rect.min.x + 150;
  });
  EXPECT_TRUE(in_version_column) << "an unknown installed version reads Installed";

  EXPECT_FALSE(w.text("Couldn't check for updates"));
  // The badge's label comes from the same function the model offers for it, so this finds the node
  // whatever its wording. The reason for the failure appears on hover and isn't painted in the
  // row.
  const auto badge = w.node(zelvanor_launcher_ui::model::entry_status_text(castren, w.ui->status_of(castren), true).text);
  ASSERT_TRUE(badge);
  EXPECT_TRUE(w.hover_until(badge->rect.center(), "Couldn't check for updates: timed out"));
}

// At 700 points the other columns press on the first one, which still has to keep 220 points,
// measured from its title to the next column's title.
TEST(Table, TheAppColumnKeepsItsLeastWidth) {
  Window w;
  table_view(w);
  w.screen = {700, 700};
  w.open();
  const auto app = w.node("App");
  const auto status = w.node("Status");
  ASSERT_TRUE(app && status);
  EXPECT_GE(status->rect.min.x - app->rect.min.x, 220.0f);
}

TEST(Table, ARowOutsideItsActionsDoesNothing) {
  Window w;
  table_view(w);
  // All apps are detected and Orvo has a release, so a stray click would have something to start.
  // Without that, the empty lists at the end would prove little.
  for (const auto& e : w.ui->state().entries) w.ui->feed(detected(std::string(e.app->id)));
  w.ui->feed(found("orvo", release("1.3.0")));

  w.open();
  // Drops the commands queued by opening, so that what is read at the end stems from the clicks.
  w.sent();
  // Clicks and double clicks both the picture and an empty cell; neither may open a dialog, mark
  // an app as pending or send a command.
  for (const auto& label : {"Orvo icon", "—"}) {
    w.click(label);
    w.double_click(w.at(label));
  }
  EXPECT_FALSE(w.ui->state().dialog);
  EXPECT_TRUE(w.ui->state().pending.empty());
  EXPECT_TRUE(w.sent().empty());
}

}  // namespace
}  // namespace app_test
