#pragma once
// One frame's input, from the window or made up for a headless pass.
#include <optional>
#include <string>
#include <vector>

#include "tovik_window/geometry.hpp"
#include "tovik_window/style.hpp"

namespace tovik_window {

enum class PointerButton { Primary, Secondary, Middle };
enum class Key { Escape, Enter, Space, Tab, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Backspace, Delete, Home, End, PageUp, PageDown };

struct InputEvent {
  enum class Kind { PointerMoved, PointerButton, PointerGone, Wheel, Key, Text };
  Kind kind = Kind::PointerMoved;
  Vec2 pos;                       // pointer position, or wheel steps (x, y) for `Wheel`
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Key key = Key::Escape;
  std::string text;

  static InputEvent moved(Vec2 p) { return make(Kind::PointerMoved, p); }
  static InputEvent button_event(Vec2 p, bool pressed, PointerButton b = PointerButton::Primary) {
    InputEvent e = make(Kind::PointerButton, p);
    e.button = b;
    e.pressed = pressed;
    return e;
  }
  static InputEvent key_event(Key k, bool pressed) {
    InputEvent e = make(Kind::Key, {});
    e.key = k;
    e.pressed = pressed;
    return e;
  }
  static InputEvent wheel(Vec2 steps) { return make(Kind::Wheel, steps); }
  static InputEvent make(Kind kind, Vec2 pos) {
    InputEvent e;
    e.kind = kind;
    e.pos = pos;
    return e;
  }
};

// What the window framework reports of the root viewport.
struct ViewportInfo {
  std::optional<Rect> inner_rect;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> minimized;
  std::optional<bool> focused;
  bool close_requested = false;
};

struct RawInput {
  std::optional<Vec2> screen_size;   // none: no window (a pass of size 0)
  std::optional<double> time;        // seconds; none: the previous time plus `dt`
  float dt = 1.0f / 60;
  float pixels_per_point = 1;
  bool focused = true;
  std::optional<Theme> system_theme;
  ViewportInfo viewport;
  std::vector<InputEvent> events;
};

// The input of a pass without a window: only the root viewport, no size, no events, not focused.
RawInput no_window();

}  // namespace tovik_window
