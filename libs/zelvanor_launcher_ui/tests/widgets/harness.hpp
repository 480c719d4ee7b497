#pragma once
// Headless frames of one widget on the recording painter, with the theme and fonts of the
// program, and look-ups in what a frame drew and reported.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tovik_ui/area.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace widget_test {

using tovik_window::AccessNode;
using tovik_window::Color32;
using tovik_window::InputEvent;
using tovik_window::Rect;
using tovik_window::Shape;
using tovik_window::Vec2;

struct Harness {
  tovik_window::Context ctx;
  Vec2 screen{800, 600};
  tovik_window::ViewportInfo viewport;
  tovik_window::FullOutput out;
  tovik_ui::Flow flow = tovik_ui::Flow::TopDown;

  explicit Harness(zelvanor_launcher_ui::theme::ThemeChoice choice = zelvanor_launcher_ui::theme::ThemeChoice::Dark) {
    zelvanor_launcher_ui::theme::apply(ctx, choice);
    zelvanor_launcher_ui::theme::install_fonts(ctx);
    ctx.install_image_loaders();
    ctx.set_recording(true);
  }
  const zelvanor_launcher_ui::theme::Palette& palette() const { return zelvanor_launcher_ui::theme::palette(ctx); }

  // One pass drawing `body` into an area over the whole screen (or a row 34 high when the flow
  // is horizontal).
  void frame(const std::function<void(tovik_ui::Area&)>& body, std::vector<InputEvent> events = {}) {
    tovik_window::RawInput in;
    in.screen_size = screen;
    in.viewport = viewport;
    in.events = std::move(events);
    out = ctx.run(in, [&](tovik_window::Context& c) {
      c.central_panel([&](tovik_window::Ui& ui) {
        tovik_ui::Area area(ui, Rect{{0, 0}, flow == tovik_ui::Flow::TopDown ? screen : Vec2{screen.x, 34}}, flow);
        area.set_center_vertically(flow != tovik_ui::Flow::TopDown);
        body(area);
      });
    });
  }
  // Pointer over `at`, then a press and a release there, each a pass.
  void click(Vec2 at, const std::function<void(tovik_ui::Area&)>& body) {
    frame(body, {InputEvent::moved(at)});
    frame(body, {InputEvent::button_event(at, true)});
    frame(body, {InputEvent::button_event(at, false)});
  }
  void hover(Vec2 at, const std::function<void(tovik_ui::Area&)>& body) {
    frame(body, {InputEvent::moved(at)});
    frame(body);
  }

  // The same with the widget under test set once.
  std::function<void(tovik_ui::Area&)> body;
  void draw(std::vector<InputEvent> events = {}) { frame(body, std::move(events)); }
  void click_at(Vec2 at) { click(at, body); }

  std::vector<Shape> shapes(Shape::Kind kind) const {
    std::vector<Shape> out_shapes;
    for (const Shape& s : ctx.shapes()) {
      if (s.kind == kind) out_shapes.push_back(s);
    }
    return out_shapes;
  }
  std::optional<Shape> text(std::string_view contains) const {
    for (const Shape& s : ctx.shapes()) {
      if (s.kind == Shape::Kind::Text && s.text.find(contains) != std::string::npos) return s;
    }
    return std::nullopt;
  }
  std::optional<AccessNode> node(std::string_view label) const {
    for (const AccessNode& n : ctx.access_nodes()) {
      if (n.label == label) return n;
    }
    return std::nullopt;
  }
  // The node of the last frame with this role and label.
  std::optional<AccessNode> node(tovik_window::Role role, std::string_view label) const {
    for (const AccessNode& n : ctx.access_nodes()) {
      if (n.role == role && n.label == label) return n;
    }
    return std::nullopt;
  }
  // The labels of the last frame's nodes with this role, in drawing order.
  std::vector<std::string> labels(tovik_window::Role role) const {
    std::vector<std::string> out;
    for (const AccessNode& n : ctx.access_nodes()) {
      if (n.role == role) out.push_back(n.label);
    }
    return out;
  }

  // ---- a person's steps on `body`, each found by what the last frame reported ----

  // Clicks the middle of the node labelled `label` (a button, link, field...). False, with
  // nothing done, when the last frame has no such node.
  bool click(std::string_view label) {
    const auto n = node(label);
    if (!n) return false;
    click(n->rect.center(), body);
    return true;
  }
  // Types text into the focused field.
  void type(std::string text) {
    draw({InputEvent::text_event(std::move(text))});
    draw();
  }
  // Presses and releases a key with the modifiers held.
  void key(tovik_window::Key k, tovik_window::Modifiers modifiers = {}) {
    draw({InputEvent::key_event(k, true, modifiers)});
    draw({InputEvent::key_event(k, false, modifiers)});
  }
  // The pointer rests at `at`, then one wheel step of `delta` in `unit`.
  void wheel(Vec2 at, Vec2 delta, tovik_window::WheelUnit unit = tovik_window::WheelUnit::Line,
             tovik_window::Modifiers modifiers = {}) {
    draw({InputEvent::moved(at)});
    draw({InputEvent::wheel_in(unit, delta, modifiers)});
    draw();
  }
  // The filled box drawn exactly over `rect`, if any.
  std::optional<Color32> fill_of(Rect rect) const {
    for (const Shape& s : ctx.shapes()) {
      if (s.kind == Shape::Kind::FilledRect && s.rect == rect) return s.color;
    }
    return std::nullopt;
  }
  std::optional<Shape> stroke_of(Rect rect) const {
    for (const Shape& s : ctx.shapes()) {
      if (s.kind == Shape::Kind::StrokeRect && s.rect == rect) return s;
    }
    return std::nullopt;
  }
};

}  // namespace widget_test
