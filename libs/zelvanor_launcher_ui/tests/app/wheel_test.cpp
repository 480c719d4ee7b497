/*
 * Tests how raw_input rewrites wheel steps under reduced motion: a step becomes several point-unit
 * pieces that add up to the same distance, and other events keep their place. The wish for reduced
 * motion is set in the host log and read by a frame, so the splitting tests call reduce_motion
 * before raw_input. input_of builds the events, raw_input edits them in place, and split_of counts
 * and sums what came out. Further tests cover the piece limit, the case without reduced motion and
 * how often the wish is read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rig.hpp"

namespace {

using namespace app_test;
using tovik_window::InputEvent;
using tovik_window::Modifiers;
using tovik_window::RawInput;
using tovik_window::TouchPhase;
using tovik_window::Vec2;
using tovik_window::WheelUnit;

RawInput input_of(std::vector<InputEvent> events) {
  RawInput in;
  // The height gives a page step its length: one page is 720 points, which makes 180 pieces of 4.
  in.screen_size = Vec2{1120, 720};
  in.events = std::move(events);
  return in;
}

// The number of point pieces and their summed delta.
struct Split {
  std::size_t pieces = 0;
  Vec2 sum;
};
Split split_of(const RawInput& in) {
  Split s;
  for (const InputEvent& e : in.events) {
    // A point step that was left whole still counts as one piece here; a step left in lines or
    // pages isn't counted at all.
    if (e.kind != InputEvent::Kind::Wheel || e.unit != WheelUnit::Point) continue;
    ++s.pieces;
    s.sum = Vec2{s.sum.x + e.pos.x, s.sum.y + e.pos.y};
  }
  return s;
}

// Reduced motion as the host reports it, read by the first frame.
void reduce_motion(Rig& rig) {
  rig.host_log->reduce_motion = true;
  rig.frame();
}

TEST(LauncherUiWheel, StepsBecomeFourPointPiecesOfTheSameDistance) {
  Rig rig;
  reduce_motion(rig);
  const float line = rig.ctx.line_scroll_points();
  ASSERT_GT(line, 0);
  struct Case {
    const char* name;
    InputEvent step;
    std::size_t pieces;
    Vec2 distance;
  };
  // The number of pieces is the step's length divided by 4, rounded up: 10 points give 2.5, so 3.
  // The sideways step counts by its diagonal, about 8.94 points, which gives 3; its longer side of
  // 8 alone would give 2.
  const Case cases[] = {
      {"points", InputEvent::wheel_in(WheelUnit::Point, {0, -10}), 3, {0, -10}},
      {"one line", InputEvent::wheel_in(WheelUnit::Line, {0, 1}), std::size_t(std::ceil(line * 0.25f)), {0, line}},
      {"a page of the 720-point screen", InputEvent::wheel_in(WheelUnit::Page, {0, -1}), 180, {0, -720}},
      {"sideways", InputEvent::wheel_in(WheelUnit::Point, {8, 4}), 3, {8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawInput in = input_of({c.step});
    rig.ui->raw_input(rig.ctx, in);
    const Split s = split_of(in);
    EXPECT_EQ(s.pieces, c.pieces);
    // Equal counts mean that nothing is left beside the pieces, so the original step is gone.
    EXPECT_EQ(in.events.size(), c.pieces);
    EXPECT_NEAR(s.sum.x, c.distance.x, 1e-3);
    EXPECT_NEAR(s.sum.y, c.distance.y, 1e-3);
  }
  // Each piece keeps the step's modifiers and the move phase.
  RawInput in = input_of({InputEvent::wheel_in(WheelUnit::Point, {0, -10}, Modifiers::SHIFT)});
  rig.ui->raw_input(rig.ctx, in);
  for (const InputEvent& e : in.events) {
    EXPECT_EQ(e.modifiers, Modifiers::SHIFT);
    EXPECT_EQ(e.phase, TouchPhase::Move);
    EXPECT_NEAR(e.pos.y, -10.0f / 3, 1e-5);
  }
}

TEST(LauncherUiWheel, WhatIsNotSplitStaysAsItWasInItsPlace) {
  Rig rig;
  reduce_motion(rig);
  const InputEvent key = InputEvent::key_event(tovik_window::Key::A, true);
  const InputEvent moved = InputEvent::moved({5, 5});
  const InputEvent nothing = InputEvent::wheel_in(WheelUnit::Point, {0, 0});
  const InputEvent huge = InputEvent::wheel_in(WheelUnit::Point, {0, 20000});
  const InputEvent start = InputEvent::wheel_in(WheelUnit::Line, {0, 1}, {}, TouchPhase::Start);
  const InputEvent end = InputEvent::wheel_in(WheelUnit::Line, {0, 1}, {}, TouchPhase::End);
  const InputEvent cancel = InputEvent::wheel_in(WheelUnit::Line, {0, 1}, {}, TouchPhase::Cancel);
  const InputEvent nan = InputEvent::wheel_in(WheelUnit::Point, {0, std::nanf("")});
  // Nine events go in and ten come out: the 8-point step alone is split, into two pieces of 4.
  RawInput in = input_of({key, nothing, InputEvent::wheel_in(WheelUnit::Point, {0, 8}), moved, huge, start, end, cancel, nan});
  rig.ui->raw_input(rig.ctx, in);
  ASSERT_EQ(in.events.size(), 10u);
  EXPECT_EQ(in.events[0].kind, InputEvent::Kind::Key);
  EXPECT_EQ(in.events[1].pos.y, 0);
  EXPECT_EQ(in.events[2].pos.y, 4);
  EXPECT_EQ(in.events[3].pos.y, 4);
  EXPECT_EQ(in.events[4].kind, InputEvent::Kind::PointerMoved);
  EXPECT_EQ(in.events[5].pos.y, 20000);  // more than 4096 pieces
  // Steps whose phase is Start, End or Cancel keep their line unit, unlike the one-line Move step
  // that the first test splits.
  for (std::size_t i = 6; i <= 8; ++i) {
    EXPECT_EQ(in.events[i].unit, WheelUnit::Line);
    EXPECT_NE(in.events[i].phase, TouchPhase::Move);
  }
  EXPECT_TRUE(std::isnan(in.events[9].pos.y));
}

TEST(LauncherUiWheel, OneFrameGetsAtMost4096PiecesInAll) {
  Rig rig;
  reduce_motion(rig);
  // Three steps of 1600 pieces each: the third would pass the cap and stays whole.
  const InputEvent step = InputEvent::wheel_in(WheelUnit::Point, {0, 6400});
  RawInput in = input_of({step, step, step});
  rig.ui->raw_input(rig.ctx, in);
  // Two steps make 3200 pieces. The third would bring them to 4800, over 4096, so it adds a single
  // event.
  ASSERT_EQ(in.events.size(), 3201u);
  EXPECT_EQ(split_of(in).pieces, 3201u);  // the whole step is in points too
  EXPECT_EQ(in.events.back().pos.y, 6400);
}

TEST(LauncherUiWheel, WithoutReducedMotionNothingChanges) {
  Rig rig;
  RawInput in = input_of({InputEvent::wheel_in(WheelUnit::Line, {0, 1})});
  rig.ui->raw_input(rig.ctx, in);
  ASSERT_EQ(in.events.size(), 1u);
  EXPECT_EQ(in.events[0].unit, WheelUnit::Line);
}

TEST(LauncherUiWheel, TheFrameReadsTheDesktopsWishAtMostOnceASecond) {
  Rig rig;
  rig.host_log->reduce_motion = true;
  rig.frame();  // the first frame asks
  EXPECT_TRUE(rig.ui->state().reduce_motion);
  rig.host_log->reduce_motion = false;
  rig.clock += 0.5;
  rig.frame();
  EXPECT_TRUE(rig.ui->state().reduce_motion);
  // Half a second after the first read the old answer still holds, and the call count shows that
  // the host wasn't asked again.
  EXPECT_EQ(rig.host_log->reduce_motion_calls, 1);
  // This completes one second since the first read, so the next frame asks again and sees the
  // changed wish.
  rig.clock += 0.5;
  rig.frame();
  EXPECT_FALSE(rig.ui->state().reduce_motion);
}

}  // namespace
