// The wheel rewrite under reduced motion: with the scroll animation off, a notch would move the
// list a whole line or page at once; split into 4-point pieces it moves in small steps (the
// window feeds the pieces over consecutive frames).
#include <algorithm>
#include <cmath>

#include "app/engine.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using tovik_window::InputEvent;
using tovik_window::TouchPhase;
using tovik_window::Vec2;
using tovik_window::WheelUnit;

bool splittable(const InputEvent& e) { return e.kind == InputEvent::Kind::Wheel && e.phase == TouchPhase::Move; }

}  // namespace

void Engine::raw_input(Context& ctx, tovik_window::RawInput& input) {
  if (!state_.reduce_motion || std::none_of(input.events.begin(), input.events.end(), splittable)) return;
  const float line = ctx.line_scroll_points();
  const float page = input.screen_size ? input.screen_size->y : ctx.screen_rect().height();

  // The pieces of one frame are capped in all, so a burst of steps cannot flood the frames.
  std::size_t budget = WHEEL_PIECE_LIMIT;
  std::vector<InputEvent> out;
  out.reserve(input.events.size());
  for (InputEvent& e : input.events) {
    if (!splittable(e)) {
      out.push_back(std::move(e));
      continue;
    }
    const float scale = e.unit == WheelUnit::Line ? line : e.unit == WheelUnit::Page ? page : 1.0f;
    const Vec2 delta{e.pos.x * scale, e.pos.y * scale};
    const float pieces = std::ceil((std::fabs(delta.x) + std::fabs(delta.y)) * WHEEL_PIECE_FACTOR);
    // Also false for a value that is not a number.
    if (!(pieces >= 1.0f && pieces <= float(budget))) {
      out.push_back(std::move(e));
      continue;
    }
    const auto n = std::size_t(pieces);
    budget -= n;
    InputEvent piece = e;
    piece.unit = WheelUnit::Point;
    piece.pos = Vec2{delta.x / pieces, delta.y / pieces};
    out.insert(out.end(), n, piece);
  }
  input.events = std::move(out);
}

}  // namespace zelvanor_launcher_ui::app
