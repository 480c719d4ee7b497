#pragma once
// The headless screen the suites run their passes on: 400 x 300, with the events given.
#include <utility>
#include <vector>

#include "tovik_window/input.hpp"

namespace tovik_window {

inline RawInput screen(std::vector<InputEvent> events = {}, float dt = 1.0f / 60) {
  RawInput in;
  in.screen_size = Vec2{400, 300};
  in.events = std::move(events);
  in.dt = dt;
  return in;
}

}  // namespace tovik_window
