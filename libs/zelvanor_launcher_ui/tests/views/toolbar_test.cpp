// The toolbar on the whole window: the check button, search, the hidden-apps toggle, the break
// into two rows, the sort picker and the update-all button.
#include <gtest/gtest.h>

#include "app/window_rig.hpp"

namespace app_test {
namespace {

using app::UiAction;

// Finds the sort picker by role in the nodes of the last frame. The result is a copy, so it must
// be fetched again after a frame that may move or change the picker; it is empty when no picker
// was drawn.
std::optional<AccessNode> combo(const Window& w) {
  for (const AccessNode& n : w.ctx.access_nodes()) {
    if (n.role == tovik_window::Role::ComboBox) return n;
  }
  return std::nullopt;
}

TEST(Toolbar, CheckButtonQueuesACheckButNotWhileOneRuns) {
  Window w;
  w.open();
  w.click("Check for updates");
  EXPECT_EQ(w.backend->count<Command::Check>(), 1);
  // The backend here does not report a start by itself, so the event is fed by hand and a frame
  // drawn before the button's new state is read.
  w.ui->feed(Event::CheckStarted{});
  w.frame();
  const auto node = w.node("Check for updates");
  ASSERT_TRUE(node);
  EXPECT_FALSE(node->enabled);
  w.click("Check for updates");
  EXPECT_EQ(w.backend->count<Command::Check>(), 1);
  bool arc = false;
  // The spinner is recognised as a polyline whose first point lies inside the button's rectangle.
  for (const Shape& s : w.ctx.shapes()) arc |= s.kind == Shape::Kind::Polyline && node->rect.contains(s.points.front());
  EXPECT_TRUE(arc) << "a spinner turns in the button";
}

TEST(Toolbar, TypingInTheSearchFieldNarrowsTheList) {
  Window w;
  w.open();
  w.click("Search apps");
  w.type("pdf");
  w.frame();
  EXPECT_EQ(w.ui->state().search, "pdf");
  EXPECT_TRUE(w.text("Wefta"));
  EXPECT_FALSE(w.text("Orvo"));
}

TEST(Toolbar, HiddenAppsToggleSwitchesTheListBackAndForth) {
  settings::Settings s;
  // The app is hidden before the window is built, so the button's name already carries the count
  // 1. The name stays the same in both states, which lets the second click find it.
  s.hidden.insert("orvo");
  Window w(s);
  w.open();
  w.click("Hidden Apps 1");
  EXPECT_EQ(w.ui->state().settings.filter, settings::Filter::Hidden);
  w.click("Hidden Apps 1");
  EXPECT_EQ(w.ui->state().settings.filter, settings::Filter::All);
}

TEST(Toolbar, BreaksIntoTwoRowsBelowItsWidthAndNotOnePointEarlier) {
  // Page margins 20 + 20, the check button 34 and one item spacing 8 before the rest of the row.
  const float wide_enough = 40 + 34 + 8 + views::TOOLBAR_BREAK;
  // Exactly 82 points plus TOOLBAR_BREAK still fits one row; one point less must break.
  for (const float width : {wide_enough, wide_enough - 1}) {
    Window w;
    w.screen = {width, 700};
    w.open();
    const auto check = w.node("Check for updates");
    const auto picker = combo(w);
    ASSERT_TRUE(check && picker) << width;
    // In a single row the two controls overlap vertically, so a picker that starts below the check
    // button's bottom edge is on the second row.
    const bool second_row = picker->rect.min.y > check->rect.max.y;
    EXPECT_EQ(second_row, width < wide_enough) << width;
    EXPECT_TRUE(w.text("SORT")) << width;
  }
}

TEST(Toolbar, SortPickerShowsNameForKeysItDoesNotOfferAndStoresTheChoice) {
  Window w;
  // Suite is a stored key without an entry in the picker, which is why the picker shows "Name
  // (A–Z)" before anything has been chosen.
  ASSERT_EQ(w.ui->state().settings.sort, settings::SortKey::Suite);
  w.open();
  // Assistive technology reads it as "Sort" with the shown choice as its value.
  ASSERT_EQ(combo(w)->label, "Sort");
  ASSERT_EQ(combo(w)->value_text, "Name (A–Z)");
  struct Case {
    const char* entry;
    settings::SortKey key;
    bool descending;
  };
  // The ascending name entry comes last, so that choosing it has to change both the key and the
  // direction left by "Recently updated".
  for (const Case& c : {Case{"Name (Z–A)", settings::SortKey::Name, true},
                        Case{"Recently updated", settings::SortKey::Released, true},
                        Case{"Name (A–Z)", settings::SortKey::Name, false}}) {
    // The first click opens the list and the second picks the entry by its name.
    w.click(combo(w)->rect.center());
    w.click(c.entry);
    EXPECT_EQ(w.ui->state().settings.sort, c.key) << c.entry;
    EXPECT_EQ(w.ui->state().settings.sort_descending, c.descending) << c.entry;
    EXPECT_EQ(combo(w)->value_text, c.entry);
  }
  // The table view has no sort picker, so both the control and its caption must go.
  w.ui->change(app::SettingsChange::View{settings::ViewMode::Table});
  w.frame();
  EXPECT_FALSE(combo(w));
  EXPECT_FALSE(w.text("SORT"));
}

TEST(Toolbar, UpdateAllQueuesInstallsOnlyForAppsWithoutAJob) {
  Window one;
  one.update_waiting("benlo");
  one.open();
  one.click("Update 1 app");
  EXPECT_EQ(one.backend->count<Command::Install>(), 1);

  Window w;
  for (const char* app : {"orvo", "benlo", "castren"}) w.update_waiting(app);
  // benlo already has a download running. The button still counts three waiting updates, but the
  // click queues installs for the other two, in the order orvo, castren.
  w.ui->feed(progress("benlo", JobPhase::Downloading{1, 10}));

  w.open();
  w.click("Update all (3)");
  std::vector<std::string> installed;
  for (const auto& i : w.backend->sent_of<Command::Install>()) installed.push_back(i.app);
  EXPECT_EQ(installed, (std::vector<std::string>{"orvo", "castren"}));

  protocol::Capabilities cannot;
  cannot.can_install = false;
  Window viewer({}, cannot);
  viewer.update_waiting("orvo");
  viewer.open();
  // Painted button labels are upper case, while clicks find a button by its name in the caller's
  // case.
  EXPECT_FALSE(viewer.text("UPDATE 1 APP"));
}

}  // namespace
}  // namespace app_test
