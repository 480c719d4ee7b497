#pragma once
// The whole window headless on the shared fakes, opened and settled: the shared driver's
// frames with input, clicks and typing at the places the accessibility labels name, and
// look-ups in what the last frame drew.
#include "rig.hpp"
#include "tovik_window/a11y.hpp"
#include "tovik_window/input.hpp"

namespace app_test {

using tovik_window::AccessNode;
using tovik_window::InputEvent;
using tovik_window::Key;
using tovik_window::Modifiers;
using tovik_window::Rect;
using tovik_window::Shape;
using tovik_window::Vec2;

struct Window : Rig {
  explicit Window(settings::Settings s = {}, protocol::Capabilities caps = {},
                  core::platform::Platform platform = on(core::platform::Os::Windows))
      : Rig(std::move(s), std::move(caps), platform) {}

  // Settled: laid out more than once, so that remembered sizes hold.
  void open() { settle(); }
};

}  // namespace app_test
