/*
 * Feeds made-up input to a Context and keeps what comes out. Each step builds a RawInput and runs
 * a pass in which the callback draws into a fresh Area, leaving its results in the context and in
 * last. Tests then look up what the latest pass drew by text or by role.
 */
#pragma once
// Headless passes over one drawing, with the pointer and keyboard steps a person takes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tovik_ui/area.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"

namespace tovik_ui::testing {

using tovik_window::FullOutput;
using tovik_window::InputEvent;
using tovik_window::Key;
using tovik_window::RawInput;

struct Frames {
  tovik_window::Context ctx;
  Vec2 screen{800, 600};
  std::function<void(Area&)> draw;
  FullOutput last;

  explicit Frames(std::function<void(Area&)> d) : draw(std::move(d)) { ctx.set_recording(true); }

  void frame(std::vector<InputEvent> events = {}) {
    RawInput in;
    in.screen_size = screen;
    in.events = std::move(events);
    last = ctx.run(in, [&](Context& c) {
      c.central_panel([&](tovik_window::Ui& ui) {
        Area area(ui);
        draw(area);
      });
    });
  }
  // Move, press and release go in as three passes, so a Response stored by draw is afterwards the
  // one from the release, where clicked can be read.
  void click(Vec2 at) {
    frame({InputEvent::moved(at)});
    frame({InputEvent::button_event(at, true)});
    frame({InputEvent::button_event(at, false)});
  }
  void key(Key k) {
    frame({InputEvent::key_event(k, true)});
    frame({InputEvent::key_event(k, false)});
  }
  void type(const std::string& text) {
    InputEvent e = InputEvent::make(InputEvent::Kind::Text, {});
    e.text = text;
    frame({e});
  }

  // Matches the whole text and gives the first hit, or null; look it up again after a further
  // pass.
  const tovik_window::Shape* text_shape(std::string_view text) const {
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::Text && s.text == text) return &s;
    }
    return nullptr;
  }
  const tovik_window::AccessNode* node(tovik_window::Role role, std::string_view label) const {
    for (const auto& n : ctx.access_nodes()) {
      if (n.role == role && n.label == label) return &n;
    }
    return nullptr;
  }
};

}  // namespace tovik_ui::testing
