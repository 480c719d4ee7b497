// The shared frame driver's steps by label, which every window test builds on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "harness.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace {

using testing::HasSubstr;
using tovik_window::Role;
using tovik_window::ViewportCommand;

TEST(FrameDriver, AClickByLabelTakesFourFramesAndAMissingLabelFailsNamingTheLabelsThere) {
  widget_test::Harness h;
  h.flow = tovik_ui::Flow::RightToLeft;
  h.body = [](tovik_ui::Area& a) { zelvanor_launcher_ui::widgets::window_buttons(a, 34); };
  h.frame();
  h.take_commands();
  EXPECT_EQ(h.labels(Role::Button), (std::vector<std::string>{"Close", "Maximize", "Minimize"}));
  int drawn = h.frames;
  h.click("Minimize");
  EXPECT_EQ(h.frames - drawn, 4);
  EXPECT_EQ(h.take_commands(), std::vector{ViewportCommand::minimized(true)});
  h.click(Role::Button, "Close");
  EXPECT_EQ(h.take_commands(), std::vector{ViewportCommand::close()});

  // A label the last frame did not report: the step fails there, naming the labels it did
  // report (of the role asked for), and nothing is drawn or clicked.
  drawn = h.frames;
  const struct {
    std::function<void()> step;
    const char* says;
  } cases[] = {
      {[&] { h.click("Settings"); }, "labelled \"Settings\" in the last frame; its labels: \"Close\", \"Maximize\", \"Minimize\""},
      {[&] { h.click(Role::CheckBox, "Close"); }, "labelled \"Close\" in the last frame; its labels: none"},
  };
  for (const auto& c : cases) {
    try {
      c.step();
      ADD_FAILURE() << "a missing label went unnoticed: " << c.says;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("steps_test.cpp:"));
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
  EXPECT_EQ(h.frames, drawn);
  EXPECT_TRUE(h.take_commands().empty());
}

}  // namespace
