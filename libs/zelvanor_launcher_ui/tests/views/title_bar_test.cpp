// The title bar on the whole window: the settings button, the window buttons with the resize
// band kept free, the double-click on the bar and the suite label that gives way.
#include <gtest/gtest.h>

#include "app/window_rig.hpp"

namespace app_test {
namespace {

using Kind = tovik_window::ViewportCommand::Kind;

bool sent(const std::vector<tovik_window::ViewportCommand>& commands, Kind kind, bool flag = false) {
  for (const auto& c : commands) {
    if (c.kind == kind && (kind == Kind::Close || c.flag == flag)) return true;
  }
  return false;
}

TEST(TitleBar, SettingsButtonOpensTheSettingsDialog) {
  Window w;
  w.open();
  // An open dialog takes every click meant for the window under it (its backdrop's), so the
  // button is reached only while none is open.
  w.click("Settings");
  ASSERT_TRUE(w.ui->state().dialog);
  EXPECT_TRUE(w.ui->state().dialog->is<app::Dialog::Settings>());
}

TEST(TitleBar, DoubleClickOnTheBarMaximizesAndRestores) {
  Window w;
  w.open();
  const Vec2 on_bar{600, 24};
  w.double_click(on_bar);
  EXPECT_TRUE(sent(w.take_commands(), Kind::Maximized, true)) << "an unreported state counts as not maximized";

  Window maximized;
  maximized.viewport.maximized = true;
  maximized.open();
  maximized.double_click(on_bar);
  EXPECT_TRUE(sent(maximized.take_commands(), Kind::Maximized, false));
}

TEST(TitleBar, ClosePressedInTheResizeBandDoesNothing) {
  Window w;
  w.open();
  const Rect close = w.node("Close")->rect;
  w.click(Vec2{w.screen.x - 2, 24});
  w.click(Vec2{close.center().x, 2});
  EXPECT_FALSE(sent(w.take_commands(), Kind::Close));
  w.click("Close");
  EXPECT_TRUE(sent(w.take_commands(), Kind::Close));
  w.click("Minimize");
  EXPECT_TRUE(sent(w.take_commands(), Kind::Minimized, true));
}

TEST(TitleBar, SuiteLabelOnlyWhenItFitsAndNoWindowButtonsWithTheSystemFrame) {
  Window wide;
  wide.open();
  EXPECT_TRUE(wide.text("TOVIK APP SUITE"));
  EXPECT_TRUE(wide.node("Zelvanor"));
  EXPECT_TRUE(wide.node("Close"));

  Window narrow;
  narrow.screen = {380, 600};
  narrow.open();
  EXPECT_FALSE(narrow.text("TOVIK APP SUITE"));
  EXPECT_TRUE(narrow.node("Settings"));

  Window native;
  native.host_log->title_bar = false;
  native.open();
  EXPECT_FALSE(native.node("Close"));
  EXPECT_TRUE(native.node("Settings"));
  native.double_click({600, 24});
  EXPECT_FALSE(sent(native.take_commands(), Kind::Maximized, true));
}

}  // namespace
}  // namespace app_test
