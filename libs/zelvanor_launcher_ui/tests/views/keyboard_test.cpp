// The title bar and the toolbar from the keyboard: Tab in reading order, Enter and Space click.
#include <gtest/gtest.h>

#include "app/window_rig.hpp"

namespace app_test {
namespace {

using tovik_window::ViewportCommand;

std::string focused(const Window& w) {
  for (const AccessNode& n : w.ctx.access_nodes()) {
    if (n.focused) return n.label;
  }
  return {};
}

std::vector<std::string> tab_through(Window& w, int steps, Modifiers m = Modifiers::NONE) {
  std::vector<std::string> seen;
  for (int i = 0; i < steps; ++i) {
    w.key(Key::Tab, m);
    seen.push_back(focused(w));
  }
  return seen;
}

// A window with every control of both rows: a hidden app and one update.
struct FullWindow : Window {
  FullWindow() : Window(with_hidden()) {
    update_waiting("benlo");
    open();
  }
  static settings::Settings with_hidden() {
    settings::Settings s;
    s.hidden.insert("orvo");
    return s;
  }
};

TEST(Keyboard, TabReachesEveryControlOfTheBarAndToolbarInReadingOrder) {
  FullWindow w;
  EXPECT_EQ(tab_through(w, 11), (std::vector<std::string>{
                                    "Settings", "Minimize", "Maximize", "Close",                      // title bar
                                    "Check for updates", "Hidden Apps 1", "Update 1 app", "Sort",  // toolbar
                                    "Search apps", "Show apps as cards", "Show apps as a table",
                                }));
  // Back again, over the toolbar's first control into the bar.
  EXPECT_EQ(tab_through(w, 7, Modifiers::SHIFT),
            (std::vector<std::string>{"Show apps as cards", "Search apps", "Sort", "Update 1 app", "Hidden Apps 1",
                                      "Check for updates", "Close"}));
}

TEST(Keyboard, TheSearchFieldTakesTypingButNotTab) {
  FullWindow w;
  while (focused(w) != "Search apps") {
    w.key(Key::Tab);
    ASSERT_LT(w.frames, 80) << "the search field is no tab stop";
  }
  w.type("pdf");
  w.frame();
  EXPECT_EQ(w.ui->state().search, "pdf");
  w.key(Key::Tab);
  EXPECT_EQ(focused(w), "Show apps as cards");
  EXPECT_EQ(w.ui->state().search, "pdf");
  // Escape ends the typing and keeps the text.
  w.key(Key::Tab, Modifiers::SHIFT);
  w.type("reader");
  const std::string typed = w.ui->state().search;
  ASSERT_NE(typed, "pdf");
  w.key(Key::Escape);
  EXPECT_EQ(w.ui->state().search, typed);
}

TEST(Keyboard, EnterAndSpaceActivateTheFocusedControl) {
  {
    FullWindow w;
    tab_through(w, 2);  // Minimize
    w.key(Key::Tab);    // Maximize
    w.take_commands();
    w.key(Key::Space);
    bool maximize = false;
    for (const ViewportCommand& c : w.take_commands()) maximize |= c.kind == ViewportCommand::Kind::Maximized && c.flag;
    EXPECT_TRUE(maximize);
  }
  {
    FullWindow w;
    tab_through(w, 5);  // Check for updates
    w.key(Key::Enter);
    EXPECT_EQ(w.backend->count<Command::Check>(), 1);
    tab_through(w, 2);  // Update 1 app
    w.key(Key::Space);
    EXPECT_EQ(w.backend->count<Command::Install>(), 1);
    w.key(Key::Tab, Modifiers::SHIFT);  // Hidden Apps 1
    w.key(Key::Enter);
    EXPECT_EQ(w.ui->state().settings.filter, settings::Filter::Hidden);
  }
  {
    FullWindow w;
    w.key(Key::Tab);  // Settings
    w.key(Key::Enter);
    EXPECT_TRUE(w.ui->state().dialog && w.ui->state().dialog->is<app::Dialog::Settings>());
  }
}

}  // namespace
}  // namespace app_test
