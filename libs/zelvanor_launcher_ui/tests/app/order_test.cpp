/*
 * Checks which app ids the interface lists, and in what order, for a sort key, direction, view,
 * search text or filter. Apart from the letter folding test, each test builds a Rig, feeds it the
 * same four apps as backend events, changes settings through actions and compares visible_ids()
 * with the expected ids. A rig keeps its settings from one case to the next, so a loop must set
 * whatever its expectation depends on before it compares.
 */
#include <gtest/gtest.h>

#include "../../src/app/app_internal.hpp"
#include "rig.hpp"

namespace {

using namespace app_test;
using settings::Filter;
using settings::SortKey;
using settings::ViewMode;
using Ids = std::vector<std::string>;

// orvo: 1.0.0 installed, 2.0.0 out (published 300), 5 starts: an update.
// benlo: not installed, 1.5.0 out for this system (published 100): available.
// castren: 3.0.0 installed and out (no publication time), 9 starts: up to date.
// wefta: not installed, nothing published: coming soon.
void list(Rig& rig) {
  // Benlo and wefta have no launch count, so they tie at the low end of SortKey::Frequent.
  rig.ui->edit_settings([](settings::Settings& s) { s.launches = {{"orvo", 5}, {"castren", 9}}; });
  auto benlo = release("1.5.0", 100);
  // The asset has to fit the rig's default platform, Windows on X64, for benlo to count as
  // available.
  benlo.assets.push_back({"benlo-1.5.0-windows-x64.msi", 1, "https://example.invalid/b.msi", {}});
  rig.ui->feed({detected("orvo", installed("1.0.0")), found("orvo", release("2.0.0", 300)), detected("benlo"),
                found("benlo", benlo), detected("castren", installed("3.0.0")), found("castren", release("3.0.0")),
                detected("wefta"), Event::Latest{"wefta", LatestRelease::NoRelease{}}});
}

TEST(LauncherUiOrder, EveryKeyBothDirectionsInBothViews) {
  struct Case {
    SortKey key;
    bool descending;
    Ids table;
    Ids grid;
  };
  // The grid puts installed apps first and sorts inside each group: castren and orvo, then benlo
  // and wefta. Name descending reverses each group but not the groups. Released and Frequent give
  // the same grid in both directions, highest value first.
  const Ids grid_by_name = {"castren", "orvo", "benlo", "wefta"};
  // In the table a missing value sorts last in both directions: Latest gives 1.5.0, 2.0.0, 3.0.0
  // and then wefta, and descending still ends with wefta. Ties keep catalog order even when
  // descending, as benlo before wefta under Installed shows.
  const Case cases[] = {
      {SortKey::Suite, false, {"orvo", "benlo", "castren", "wefta"}, grid_by_name},
      {SortKey::Suite, true, {"wefta", "castren", "benlo", "orvo"}, grid_by_name},
      {SortKey::Name, false, {"benlo", "castren", "orvo", "wefta"}, grid_by_name},
      {SortKey::Name, true, {"wefta", "orvo", "castren", "benlo"}, {"orvo", "castren", "wefta", "benlo"}},
      {SortKey::Status, false, {"orvo", "castren", "benlo", "wefta"}, grid_by_name},
      {SortKey::Status, true, {"wefta", "benlo", "castren", "orvo"}, grid_by_name},
      {SortKey::Installed, false, {"orvo", "castren", "benlo", "wefta"}, grid_by_name},
      {SortKey::Installed, true, {"castren", "orvo", "benlo", "wefta"}, grid_by_name},
      {SortKey::Latest, false, {"benlo", "orvo", "castren", "wefta"}, grid_by_name},
      {SortKey::Latest, true, {"castren", "orvo", "benlo", "wefta"}, grid_by_name},
      {SortKey::Released, false, {"benlo", "orvo", "castren", "wefta"}, {"orvo", "castren", "benlo", "wefta"}},
      {SortKey::Released, true, {"orvo", "benlo", "castren", "wefta"}, {"orvo", "castren", "benlo", "wefta"}},
      {SortKey::Frequent, false, {"benlo", "wefta", "orvo", "castren"}, {"castren", "orvo", "benlo", "wefta"}},
      {SortKey::Frequent, true, {"castren", "orvo", "benlo", "wefta"}, {"castren", "orvo", "benlo", "wefta"}},
  };
  Rig rig;
  list(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << settings::name(c.key) << (c.descending ? " descending" : " ascending"));
    // The sort is set once for both comparisons, because switching the view leaves it in place.
    rig.ui->change(app::SettingsChange::SortBy{c.key, c.descending});
    rig.ui->change(app::SettingsChange::View{ViewMode::Table});
    EXPECT_EQ(rig.ui->visible_ids(), c.table);
    rig.ui->change(app::SettingsChange::View{ViewMode::Grid});
    EXPECT_EQ(rig.ui->visible_ids(), c.grid);
  }
}

TEST(LauncherUiOrder, SearchIsTrimmedCaseFoldedOverNameAndEnglishCategory) {
  struct Case {
    const char* search;
    Ids want;
  };
  // Orvo has no "e" in its name, so the "e" case finds it through its category, as "docu" does. A
  // lone tab trims to an empty search, which lists everything.
  const Case cases[] = {
      {"  PDF ", {"wefta"}}, {"pdf", {"wefta"}},         {"ORV", {"orvo"}},  {"docu", {"orvo"}},
      {"Dokumente", {}},     {"\t", {"orvo", "benlo", "castren", "wefta"}}, {"e", {"orvo", "benlo", "castren", "wefta"}},
      {"sheets", {"benlo"}},
      // Input methods type these: an ideographic space, a no-break space, a narrow one.
      {"\u3000PDF\u3000", {"wefta"}}, {"\u00A0pdf\u00A0", {"wefta"}}, {"\u202F pdf", {"wefta"}},
  };
  Rig rig;
  list(rig);
  // The table keeps catalog order here; the grid would move the installed apps to the front.
  rig.ui->change(app::SettingsChange::View{ViewMode::Table});
  for (const Case& c : cases) {
    rig.ui->set_search(c.search);
    EXPECT_EQ(rig.ui->visible_ids(), c.want) << '"' << c.search << '"';
  }
}

// Folding lowers letters one for one, so ß stays ß and does not become "ss". The literals with a
// raw byte are split because a hex escape would take the following B as another digit.
TEST(LauncherUiOrder, CaseFoldingCoversTheLettersOfTheInterfaceLanguages) {
  EXPECT_EQ(zelvanor_launcher_ui::app::fold_case("ÀÉÎ ŁŚŻ ČŘŮ ŐŰ ΑΒΓ АБВ ЁЇ Straße"), "àéî łśż čřů őű αβγ абв ёї straße");
  // Bytes that are not UTF-8 are kept.
  EXPECT_EQ(zelvanor_launcher_ui::app::fold_case("A\xFF" "B"), "a\xFF" "b");
}

TEST(LauncherUiOrder, FiltersAndHiddenApps) {
  struct Case {
    Filter filter;
    Ids want;
  };
  const Case cases[] = {
      {Filter::All, {"benlo", "wefta"}},     {Filter::Installed, {}},
      {Filter::Updates, {}},                 {Filter::NotInstalled, {"benlo", "wefta"}},
      {Filter::Hidden, {"orvo", "castren"}},  // an update included
  };
  Rig rig;
  list(rig);
  // Hiding takes an app out of every filter but Hidden: orvo is installed and has an update, yet
  // Installed and Updates come out empty.
  rig.ui->change(app::SettingsChange::Hide{"orvo", true});
  rig.ui->change(app::SettingsChange::Hide{"castren", true});
  rig.ui->change(app::SettingsChange::View{ViewMode::Table});
  for (const Case& c : cases) {
    rig.ui->change(app::SettingsChange::ListFilter{c.filter});
    EXPECT_EQ(rig.ui->visible_ids(), c.want) << settings::name(c.filter);
  }
  rig.ui->change(app::SettingsChange::Hide{"orvo", false});
  rig.ui->change(app::SettingsChange::Hide{"castren", false});
  rig.ui->change(app::SettingsChange::ListFilter{Filter::Updates});
  EXPECT_EQ(rig.ui->visible_ids(), Ids{"orvo"});
  rig.ui->change(app::SettingsChange::ListFilter{Filter::Installed});
  EXPECT_EQ(rig.ui->visible_ids(), (Ids{"orvo", "castren"}));
}

// Rows known installed but not yet detected, which no run of events leaves (detection reports
// the install state): the status alone is under test.
void undetected(Rig& rig) {
  list(rig);
  // This must follow list(), whose events set the flag again.
  for (auto& e : rig.ui->state_mut().entries) e.detected = false;
  rig.ui->change(app::SettingsChange::View{ViewMode::Table});
}

TEST(LauncherUiOrder, BeforeDetectionEveryAppIsCheckingAndNotInstalled) {
  Rig rig;
  undetected(rig);
  for (Filter f : {Filter::Installed, Filter::Updates}) {
    rig.ui->change(app::SettingsChange::ListFilter{f});
    EXPECT_TRUE(rig.ui->visible_ids().empty());
  }
  // Orvo and castren still carry an installed version, but without detection they count as not
  // installed, which makes four.
  rig.ui->change(app::SettingsChange::ListFilter{Filter::NotInstalled});
  EXPECT_EQ(rig.ui->visible_ids().size(), 4u);
  // Status rank 4 for all: catalog order.
  rig.ui->change(app::SettingsChange::SortBy{SortKey::Status, false});
  EXPECT_EQ(rig.ui->visible_ids(), (Ids{"orvo", "benlo", "castren", "wefta"}));
  // A backend that cannot install (as it reports from the start) does not wait for detection.
  protocol::Capabilities cannot;
  // Capabilities go in through the constructor, since the backend reports them to the interface it
  // creates.
  cannot.can_install = false;
  Rig viewer({}, cannot);
  undetected(viewer);
  // Orvo's known 1.0.0 against 2.0.0 now counts as an update although its row is still undetected;
  // castren is current and stays out.
  viewer.ui->change(app::SettingsChange::ListFilter{Filter::Updates});
  EXPECT_EQ(viewer.ui->visible_ids(), Ids{"orvo"});
}

}  // namespace
