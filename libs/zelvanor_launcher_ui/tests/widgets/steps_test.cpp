// The harness's steps by label: what window tests build on.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace {

using tovik_window::ViewportCommand;

TEST(HarnessSteps, ClickFindsTheControlByItsLabel) {
  widget_test::Harness h;
  h.flow = tovik_ui::Flow::RightToLeft;
  h.body = [](tovik_ui::Area& a) { zelvanor_launcher_ui::widgets::window_buttons(a, 34); };
  h.draw();
  EXPECT_EQ(h.labels(tovik_window::Role::Button), (std::vector<std::string>{"Close", "Maximize", "Minimize"}));
  ASSERT_TRUE(h.click("Minimize"));
  EXPECT_EQ(h.out.viewport_commands, std::vector{ViewportCommand::minimized(true)});
  ASSERT_TRUE(h.click("Close"));
  EXPECT_EQ(h.out.viewport_commands, std::vector{ViewportCommand::close()});
  // A label the frame did not report: no click.
  EXPECT_FALSE(h.click("Settings"));
}

}  // namespace
