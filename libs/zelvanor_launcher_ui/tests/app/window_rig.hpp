#pragma once
// The whole window headless on the shared fakes: frames with input, clicks and typing at the
// places the accessibility labels name, and look-ups in what the last frame drew.
#include <optional>
#include <string>
#include <vector>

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
  Vec2 size{1120, 760};
  tovik_window::ViewportInfo viewport;
  tovik_window::FullOutput out;
  int frames = 0;
  std::vector<tovik_window::ViewportCommand> window_commands;  // of every frame so far

  explicit Window(settings::Settings s = {}, protocol::Capabilities caps = {}) : Rig(std::move(s), std::move(caps)) {
    ctx.set_recording(true);
  }

  // One frame at `clock` with `events`.
  const tovik_window::FullOutput& draw(std::vector<InputEvent> events = {}) {
    tovik_window::RawInput in;
    in.screen_size = size;
    in.viewport = viewport;
    in.time = clock;
    in.events = std::move(events);
    out = ctx.run(in, [&](tovik_window::Context& c) { ui->ui(c, host); });
    ++frames;
    window_commands.insert(window_commands.end(), out.viewport_commands.begin(), out.viewport_commands.end());
    return out;
  }
  // Past the font frame, laid out once more so that remembered sizes hold.
  void open() {
    draw();
    draw();
    draw();
  }
  void click(Vec2 at) {
    draw({InputEvent::moved(at)});
    draw({InputEvent::button_event(at, true)});
    draw({InputEvent::button_event(at, false)});
    draw();
  }
  void double_click(Vec2 at) {
    draw({InputEvent::moved(at)});
    draw({InputEvent::button_event(at, true), InputEvent::button_event(at, false)});
    draw({InputEvent::button_event(at, true), InputEvent::button_event(at, false)});
    draw();
  }
  void key(Key k, Modifiers m = {}) {
    draw({InputEvent::key_event(k, true, m)});
    draw({InputEvent::key_event(k, false, m)});
  }
  void type(const std::string& text) { draw({InputEvent::text_event(text)}); }

  std::optional<AccessNode> node(std::string_view label) const {
    for (const AccessNode& n : ctx.access_nodes()) {
      if (n.label == label) return n;
    }
    return std::nullopt;
  }
  Vec2 at(std::string_view label) const {
    const auto n = node(label);
    if (!n) throw std::runtime_error("no node " + std::string(label));
    return n->rect.center();
  }
  void click(std::string_view label) { click(at(label)); }
  std::optional<Shape> text(std::string_view contains) const {
    for (const Shape& s : ctx.shapes()) {
      if (s.kind == Shape::Kind::Text && s.text.find(contains) != std::string::npos) return s;
    }
    return std::nullopt;
  }
  // Rests the pointer at `at` and lets the clock run (up to 4 s) until a text holding `contains`
  // shows: a tooltip, say.
  bool hover_until(Vec2 at, std::string_view contains) {
    draw({InputEvent::moved(at)});
    for (int i = 0; i < 40 && !text(contains); ++i) {
      clock += 0.1;
      draw();
    }
    return text(contains).has_value();
  }
  // The window commands sent since the last call.
  std::vector<tovik_window::ViewportCommand> take_commands() { return std::exchange(window_commands, {}); }
};

}  // namespace app_test
