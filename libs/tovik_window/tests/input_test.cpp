// Keys, zoom, animation values and how a frame's events reach ImGui, on headless passes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"
#include "screen.hpp"

namespace tovik_window {
namespace {

TEST(Keys, PressesAreSeenWithExactlyTheirModifiersAndCanBeTaken) {
  struct Case {
    const char* name;
    InputEvent event;
    Modifiers asked;
    bool expected;
  };
  const Modifiers ctrl_shift = Modifiers::CTRL | Modifiers::SHIFT;
  const Case cases[] = {
      {"ctrl plus, asked with command", InputEvent::key_event(Key::Plus, true, Modifiers::CTRL), Modifiers::COMMAND, true},
      {"ctrl plus, asked bare", InputEvent::key_event(Key::Plus, true, Modifiers::CTRL), Modifiers::NONE, false},
      {"ctrl shift plus, asked with command", InputEvent::key_event(Key::Plus, true, ctrl_shift), Modifiers::COMMAND, false},
      {"escape with ctrl, asked bare", InputEvent::key_event(Key::Escape, true, Modifiers::CTRL), Modifiers::NONE, false},
      {"bare escape", InputEvent::key_event(Key::Escape, true), Modifiers::NONE, true},
      {"alt m, asked with alt", InputEvent::key_event(Key::M, true, Modifiers::ALT), Modifiers::ALT, true},
      {"a release is no press", InputEvent::key_event(Key::Num0, false, Modifiers::CTRL), Modifiers::CTRL, false},
  };
  for (const Case& c : cases) {
    Context ctx;
    ctx.run(screen({c.event}), [&](Context& cx) {
      EXPECT_EQ(cx.key_pressed(c.asked, c.event.key), c.expected) << c.name;
      EXPECT_EQ(cx.consume_key(c.asked, c.event.key), c.expected) << c.name;
      // Taken: no later query of the pass sees it, whatever its modifiers.
      if (c.expected) {
        EXPECT_FALSE(cx.key_pressed(c.event.key)) << c.name;
      }
    });
  }
}

TEST(Keys, HeldStateOutlivesThePressAndAReleaseInTheSameFrameWaitsForTheNext) {
  Context ctx;
  std::vector<std::pair<bool, bool>> seen;  // pressed, down
  std::vector<bool> ctrl;
  auto body = [&](Context& c) {
    seen.emplace_back(c.key_pressed(Key::Minus), c.key_down(Key::Minus));
    ctrl.push_back(c.modifiers().ctrl);
  };
  ctx.run(screen({InputEvent::key_event(Key::Minus, true, Modifiers::CTRL),
                  InputEvent::key_event(Key::Minus, false, Modifiers::CTRL)}),
          body);
  ctx.run(screen(), body);
  ctx.run(screen(), body);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(true, true));
  EXPECT_EQ(seen[1], std::make_pair(false, false));  // the release came in this pass
  EXPECT_EQ(seen[2], std::make_pair(false, false));
  EXPECT_EQ(ctrl, (std::vector<bool>{true, true, false}));
}

// A press and its release in one frame (a quick click, or a slow frame) still click: ImGui samples
// the button once per frame, so the release is handed over in the next pass, which is asked for.
TEST(Input, APressAndReleaseInOneFrameClickOverTwoPasses) {
  Context ctx;
  int clicks = 0;
  auto frame = [&](Context& c) {
    c.central_panel([&](Ui& ui) {
      if (ui.allocate({100, 30}, Sense::Click).clicked) ++clicks;
    });
  };
  ctx.run(screen({InputEvent::moved({50, 15})}), frame);
  FullOutput out = ctx.run(screen({InputEvent::button_event({50, 15}, true), InputEvent::button_event({50, 15}, false)}), frame);
  EXPECT_EQ(out.repaint_after, std::chrono::nanoseconds(0));
  EXPECT_EQ(clicks, 0);
  ctx.run(screen(), frame);
  EXPECT_EQ(clicks, 1);
}

// A person holds the button for a tenth of a second or so: frames run while it is down.
TEST(Input, AClickHeldOverSeveralFramesClicksOnce) {
  Context ctx;
  int clicks = 0;
  bool pressed = false;
  auto frame = [&](Context& c) {
    c.central_panel([&](Ui& ui) {
      Response r = ui.allocate({100, 30}, Sense::Focusable);
      if (r.clicked) ++clicks;
      pressed = r.pressed;
    });
  };
  ctx.run(screen({InputEvent::moved({50, 15})}), frame);
  ctx.run(screen({InputEvent::button_event({50, 15}, true)}), frame);
  for (int i = 0; i < 5; ++i) {
    ctx.run(screen(), frame);
    EXPECT_TRUE(pressed) << i;
  }
  EXPECT_EQ(clicks, 0);
  ctx.run(screen({InputEvent::button_event({50, 15}, false)}), frame);
  EXPECT_EQ(clicks, 1);
}

TEST(Input, DoubleClicksOnWidgetsAndOnTheWindowDragArea) {
  Context ctx;
  std::vector<bool> button, bar;
  auto frame = [&](Context& c) {
    c.central_panel([&](Ui& ui) {
      bar.push_back(ui.window_drag_area(Rect{{0, 0}, {400, 40}}, Id::of("bar")).double_clicked);
      button.push_back(ui.interact(Rect{{0, 100}, {100, 130}}, Id::of("b"), Sense::Click).double_clicked);
    });
  };
  const Vec2 at{50, 115};
  ctx.run(screen({InputEvent::moved(at)}), frame);
  for (bool down : {true, false, true, false}) ctx.run(screen({InputEvent::button_event(at, down)}), frame);
  EXPECT_EQ(button, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(ctx.drag_area(), (Rect{{0, 0}, {400, 40}}));
  // The window reports a double-click whose presses went to the system; at zoom 2 the screen's
  // (100, 40) is (50, 20) in points, on the bar.
  ctx.set_zoom_factor(2);
  bar.clear();
  RawInput on_bar = screen();
  on_bar.drag_double_click = Vec2{100, 40};
  RawInput below = screen();
  below.drag_double_click = Vec2{100, 120};
  for (const RawInput& in : {on_bar, screen(), below}) ctx.run(in, frame);
  EXPECT_EQ(bar, (std::vector<bool>{true, false, false}));
  // A busy window read both presses late, as plain ones, and reported their double-click: once.
  ctx.set_zoom_factor(1);
  bar.clear();
  const Vec2 on{100, 20};
  const auto reported = [](RawInput in) {
    in.drag_double_click_just_reported = true;
    return in;
  };
  ctx.run(reported(screen({InputEvent::moved(on)})), frame);
  RawInput presses = reported(screen({InputEvent::button_event(on, true), InputEvent::button_event(on, false),
                                      InputEvent::button_event(on, true), InputEvent::button_event(on, false)}));
  presses.drag_double_click = on;
  ctx.run(presses, frame);
  for (int i = 0; i < 4; ++i) ctx.run(reported(screen()), frame);
  EXPECT_EQ(std::count(bar.begin(), bar.end(), true), 1);
  // Taps whose presses only the program saw (elsewhere on the bar, so not a third click), none
  // reported: the context's own count stands.
  bar.clear();
  const Vec2 tapped{300, 20};
  ctx.run(screen({InputEvent::moved(tapped)}), frame);
  ctx.run(screen({InputEvent::button_event(tapped, true), InputEvent::button_event(tapped, false),
                  InputEvent::button_event(tapped, true), InputEvent::button_event(tapped, false)}),
          frame);
  for (int i = 0; i < 4; ++i) ctx.run(screen(), frame);
  EXPECT_EQ(std::count(bar.begin(), bar.end(), true), 1);
}

TEST(Input, WheelStepsOfOneFrameReachImGuiOneFrameEach) {
  Context ctx;
  const float line = ctx.line_scroll_points();
  ASSERT_GT(line, 0);
  std::vector<float> wheel;
  auto body = [&](Context&) { wheel.push_back(ImGui::GetIO().MouseWheel); };
  std::vector<InputEvent> pieces(3, InputEvent::wheel_in(WheelUnit::Point, {0, -line / 4}));
  ctx.run(screen(pieces), body);
  ctx.run(screen(), body);
  ctx.run(screen(), body);
  FullOutput last = ctx.run(screen(), body);
  EXPECT_FALSE(last.repaint_after.has_value());
  ASSERT_EQ(wheel.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(wheel[i], -0.25f) << i;
  EXPECT_EQ(wheel[3], 0);
}

TEST(Zoom, DoublesWhatIsDrawnAndWhereThePointerLandsAndRebakesTheFonts) {
  Context ctx;
  ctx.set_recording(true);
  Rect button;
  bool hovered = false;
  auto frame = [&](Context& c) {
    c.central_panel([&](Ui& ui) {
      ui.add_space(10);
      Response r = ui.allocate({100, 30}, Sense::Click);
      button = r.rect;
      hovered = r.hovered;
    });
  };
  ctx.run(screen(), frame);
  const float baked_one = ctx.imgui_font(FontId{14}).first->FontSize;
  const Rect at_one{button.min * ctx.pixels_per_point(), button.max * ctx.pixels_per_point()};
  FullOutput set = ctx.run(screen(), [&](Context& c) {
    c.set_zoom_factor(2);
    frame(c);
  });
  EXPECT_EQ(set.repaint_after, std::chrono::nanoseconds(0));
  EXPECT_FALSE(ctx.font_frame());
  // The pass after the change bakes the fonts at twice their size and asks for one more pass.
  FullOutput font = ctx.run(screen({InputEvent::moved({150, 60})}), frame);
  EXPECT_TRUE(ctx.font_frame());
  EXPECT_EQ(font.repaint_after, std::chrono::nanoseconds(0));
  const Rect at_two{button.min * ctx.pixels_per_point(), button.max * ctx.pixels_per_point()};
  EXPECT_EQ(at_two.min, at_one.min * 2);
  EXPECT_EQ(at_two.max, at_one.max * 2);
  EXPECT_EQ(ctx.screen_rect(), (Rect{{0, 0}, {200, 150}}));
  // (150, 60) on the screen is (75, 30) in points: inside the button, outside it unzoomed.
  EXPECT_TRUE(hovered);
  auto [font_2x, scale] = ctx.imgui_font(FontId{14});
  EXPECT_FLOAT_EQ(font_2x->FontSize * scale, 14);
  EXPECT_FLOAT_EQ(font_2x->FontSize, 2 * baked_one);
  FullOutput after = ctx.run(screen(), frame);
  EXPECT_FALSE(ctx.font_frame());
  EXPECT_FALSE(after.repaint_after.has_value());
}

TEST(Zoom, IsClampedAndOnlyAChangeAsksForARepaint) {
  const std::pair<float, float> cases[] = {{10, 5}, {0.1f, 0.2f}, {1.5f, 1.5f}, {NAN, 1}, {INFINITY, 1}, {1, 1}};
  for (auto [asked, kept] : cases) {
    Context ctx;
    FullOutput out = ctx.run(screen(), [&](Context& c) { c.set_zoom_factor(asked); });
    EXPECT_FLOAT_EQ(ctx.zoom_factor(), kept) << asked;
    EXPECT_EQ(out.repaint_after.has_value(), kept != 1) << asked;
  }
}

// Ctrl with the wheel is a zoom step, taken before ImGui sees the wheel: the list under the
// pointer does not scroll as well.
TEST(Zoom, CtrlWheelGivesTheZoomDeltaAndDoesNotScroll) {
  Context ctx;
  float scroll = 0;
  float delta = 1;
  auto frame = [&](Context& c) {
    delta = c.zoom_delta();
    c.set_zoom_factor(c.zoom_factor() * delta);
    c.central_panel([&](Ui&) {
      ImGui::SetCursorPos(ImVec2(0, 0));
      ImGui::BeginChild("list", ImVec2(200, 100));
      for (int i = 0; i < 100; ++i) ImGui::TextUnformatted("row");
      scroll = ImGui::GetScrollY();
      ImGui::EndChild();
    });
  };
  ctx.run(screen({InputEvent::moved({50, 50})}), frame);
  ctx.run(screen({InputEvent::wheel({0, 1}, Modifiers::CTRL)}), frame);
  EXPECT_FLOAT_EQ(delta, 1.1f);
  EXPECT_FLOAT_EQ(ctx.zoom_factor(), 1.1f);
  ctx.run(screen({InputEvent::wheel({0, -2}, Modifiers::CTRL)}), frame);
  EXPECT_NEAR(ctx.zoom_factor(), 1.1f / 1.21f, 1e-5);
  ctx.run(screen(), frame);
  EXPECT_EQ(scroll, 0);
  // The same wheel without Ctrl scrolls the list and leaves the zoom.
  ctx.run(screen({InputEvent::wheel({0, -1})}), frame);
  ctx.run(screen(), frame);
  EXPECT_FLOAT_EQ(delta, 1);
  EXPECT_GT(scroll, 0);
}

TEST(Animation, ReachesItsEndAfterItsTimeAndAtOnceWithoutAnimationTime) {
  Context ctx;
  const Id id = Id::of("card");
  std::vector<float> values;
  std::vector<bool> repaint;
  auto step = [&](bool value, float dt) {
    FullOutput out = ctx.run(screen({}, dt), [&](Context& c) { values.push_back(c.animate_bool(id, value, 0.2f)); });
    repaint.push_back(out.repaint_after.has_value());
  };
  step(false, 0.1f);
  step(true, 0.1f);
  step(true, 0.1f);
  step(true, 0.1f);
  step(false, 0.05f);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], 0);  // first seen: at its value
  EXPECT_NEAR(values[1], 0.5f, 1e-5);
  EXPECT_NEAR(values[2], 1.0f, 1e-5);
  EXPECT_EQ(values[3], 1.0f);
  EXPECT_NEAR(values[4], 0.75f, 1e-5);
  EXPECT_EQ(repaint, (std::vector<bool>{false, true, false, false, true}));

  Style still = ctx.style_of(Theme::Dark);
  still.animation_time = 0;
  ctx.set_style_of(Theme::Dark, still);
  ctx.set_style_of(Theme::Light, still);
  FullOutput out = ctx.run(screen(), [&](Context& c) { values.push_back(c.animate_bool(id, true)); });
  EXPECT_EQ(values.back(), 1.0f);
  EXPECT_FALSE(out.repaint_after.has_value());
}

}  // namespace
}  // namespace tovik_window
