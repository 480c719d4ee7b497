#pragma once
// Headless frames of one widget on the recording painter, with the theme and fonts of the
// program: the shared driver's frames with the widget under test drawn into an area over the
// whole screen, and its look-ups in what a frame drew and reported.
#include <functional>
#include <utility>
#include <vector>

#include "testsupport/frames.hpp"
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

struct Harness : testsupport::Frames {
  using Body = std::function<void(tovik_ui::Area&)>;

  tovik_ui::Flow flow = tovik_ui::Flow::TopDown;
  // The widget under test, drawn by every frame into an area over the whole screen (or a row 34
  // high when the flow is horizontal).
  Body body;

  explicit Harness(zelvanor_launcher_ui::theme::ThemeChoice choice = zelvanor_launcher_ui::theme::ThemeChoice::Dark) {
    screen = {800, 600};
    // The clock runs as a window's would without a time of its own: a sixtieth of a second a frame.
    clock = step = 1.0 / 60;
    zelvanor_launcher_ui::theme::apply(ctx, choice);
    zelvanor_launcher_ui::theme::install_fonts(ctx);
    ctx.install_image_loaders();
    content = [this](tovik_window::Context& c) {
      c.central_panel([&](tovik_window::Ui& ui) {
        tovik_ui::Area area(ui, Rect{{0, 0}, flow == tovik_ui::Flow::TopDown ? screen : Vec2{screen.x, 34}}, flow);
        area.set_center_vertically(flow != tovik_ui::Flow::TopDown);
        if (body) body(area);
      });
    };
  }
  const zelvanor_launcher_ui::theme::Palette& palette() const { return zelvanor_launcher_ui::theme::palette(ctx); }

  // The driver's steps, with `other` drawn in place of `body` while they run.
  using Frames::click;
  using Frames::frame;
  using Frames::hover;
  void frame(const Body& other, std::vector<InputEvent> events = {}) {
    with(other, [&] { Frames::frame(std::move(events)); });
  }
  void click(Vec2 at, const Body& other) {
    with(other, [&] { Frames::click(at); });
  }
  void hover(Vec2 at, const Body& other) {
    with(other, [&] { Frames::hover(at); });
  }

 private:
  void with(const Body& other, const std::function<void()>& steps) {
    Body kept = std::exchange(body, other);
    steps();
    body = std::move(kept);
  }
};

}  // namespace widget_test
