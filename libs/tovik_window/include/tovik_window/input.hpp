#pragma once
// One frame's input, from the window or made up for a headless pass.
#include <optional>
#include <string>
#include <vector>

#include "tovik_window/geometry.hpp"
#include "tovik_window/style.hpp"

namespace tovik_window {

enum class PointerButton { Primary, Secondary, Middle };
// Keys by their meaning on the layout in use (Plus and Equals may share one physical key).
enum class Key {
  Escape, Enter, Space, Tab, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Backspace, Delete, Home, End, PageUp, PageDown,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Plus, Minus, Equals,
};

// The keyboard modifiers held with an event. `command` is the platform's shortcut modifier: Ctrl
// on Windows and Linux (there `ctrl` and `command` are set together), the command key on a Mac.
struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;

  static const Modifiers NONE;
  static const Modifiers ALT;
  static const Modifiers CTRL;
  static const Modifiers SHIFT;
  static const Modifiers COMMAND;  // Ctrl here

  bool any() const { return alt || ctrl || shift || mac_cmd || command; }
  // Exactly the wanted modifiers are held; Ctrl and the command flag count as one where they
  // name the same key.
  bool matches_exact(Modifiers wanted) const {
    bool shortcut = ctrl || command;
    bool wanted_shortcut = wanted.ctrl || wanted.command;
    return alt == wanted.alt && shift == wanted.shift && mac_cmd == wanted.mac_cmd && shortcut == wanted_shortcut;
  }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};
inline constexpr Modifiers Modifiers::NONE{};
inline constexpr Modifiers Modifiers::ALT{true, false, false, false, false};
inline constexpr Modifiers Modifiers::CTRL{false, true, false, false, true};
inline constexpr Modifiers Modifiers::SHIFT{false, false, true, false, false};
inline constexpr Modifiers Modifiers::COMMAND{false, true, false, false, true};
inline constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return {a.alt || b.alt, a.ctrl || b.ctrl, a.shift || b.shift, a.mac_cmd || b.mac_cmd, a.command || b.command};
}

// A wheel step's unit: points, text lines (`Context::line_scroll_points` each) or pages (the
// height of the window's area).
enum class WheelUnit { Point, Line, Page };
// Where a wheel event stands in a scroll gesture; a plain mouse wheel only moves.
enum class TouchPhase { Start, Move, End, Cancel };

struct InputEvent {
  // Composition: the text an input method is composing (not yet typed); empty when it ended.
  enum class Kind { PointerMoved, PointerButton, PointerGone, Wheel, Key, Text, Zoom, Composition };
  Kind kind = Kind::PointerMoved;
  Vec2 pos;                       // pointer position, or the wheel's delta (x, y) in `unit` for `Wheel`
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  bool repeat = false;            // a key press the system repeats while the key is held
  Key key = Key::Escape;
  Modifiers modifiers;            // held with a key, button or wheel event
  WheelUnit unit = WheelUnit::Line;
  TouchPhase phase = TouchPhase::Move;
  std::string text;
  float zoom = 1;                 // a `Zoom` step's factor (a pinch on a touch screen)

  static InputEvent moved(Vec2 p) { return make(Kind::PointerMoved, p); }
  static InputEvent button_event(Vec2 p, bool pressed, PointerButton b = PointerButton::Primary) {
    InputEvent e = make(Kind::PointerButton, p);
    e.button = b;
    e.pressed = pressed;
    return e;
  }
  static InputEvent key_event(Key k, bool pressed, Modifiers modifiers = {}) {
    InputEvent e = make(Kind::Key, {});
    e.key = k;
    e.pressed = pressed;
    e.modifiers = modifiers;
    return e;
  }
  // A wheel step in lines (positive y: away from the user, the content moves down).
  static InputEvent wheel(Vec2 steps, Modifiers modifiers = {}) {
    InputEvent e = make(Kind::Wheel, steps);
    e.modifiers = modifiers;
    return e;
  }
  static InputEvent wheel_in(WheelUnit unit, Vec2 delta, Modifiers modifiers = {}, TouchPhase phase = TouchPhase::Move) {
    InputEvent e = wheel(delta, modifiers);
    e.unit = unit;
    e.phase = phase;
    return e;
  }
  static InputEvent zoom_by(float factor) {
    InputEvent e = make(Kind::Zoom, {});
    e.zoom = factor;
    return e;
  }
  static InputEvent text_event(std::string text) {
    InputEvent e = make(Kind::Text, {});
    e.text = std::move(text);
    return e;
  }
  static InputEvent composition(std::string text) {
    InputEvent e = make(Kind::Composition, {});
    e.text = std::move(text);
    return e;
  }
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

// Sizes and positions are in points before the context's zoom (the window's pixels divided by its
// scale); the context divides them by its zoom factor.
struct RawInput {
  std::optional<Vec2> screen_size;   // none: no window (a pass of size 0)
  std::optional<double> time;        // seconds; none: the previous time plus `dt`
  float dt = 1.0f / 60;
  float pixels_per_point = 1;
  bool focused = true;
  std::optional<Theme> system_theme;
  Modifiers modifiers;               // held at the start of the frame; events carry their own
  // A double-click of the primary button on the window's drag area whose presses went to the
  // system (a title-bar drag): where the second press was.
  std::optional<Vec2> drag_double_click;
  // The window reported such a double-click within the last half second: one the context counts
  // on the drag area meanwhile (a busy window read both presses late, as plain ones) is the same
  // one. A double-click whose presses only the program saw (a finger's taps) is counted as usual.
  bool drag_double_click_just_reported = false;
  ViewportInfo viewport;
  std::vector<InputEvent> events;
};

// The input of a pass without a window: only the root viewport, no size, no events, not focused.
RawInput no_window();

}  // namespace tovik_window
