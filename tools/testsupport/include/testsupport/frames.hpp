#pragma once
// The one frame driver of the interface's tests: headless frames of a toolkit context with input,
// a person's steps (a click, a key, typed text, the wheel) and look-ups in what the last frame drew
// and reported. A click is always four frames: the pointer moves there, presses, releases, and one
// frame more shows what the click did. A step at a label the last frame did not report fails the
// test there, naming the labels it did report.
//
// Header only: the suites that use it link the window framework, the helpers link nothing of ours.
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovik_window/a11y.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/input.hpp"

namespace testsupport {

class Frames {
 public:
  using Context = tovik_window::Context;
  using Vec2 = tovik_window::Vec2;
  using InputEvent = tovik_window::InputEvent;
  using Role = tovik_window::Role;
  using Where = std::source_location;

  Context ctx;
  // What every frame runs; its owner sets it.
  std::function<void(Context&)> content;
  Vec2 screen{1120, 760};
  tovik_window::ViewportInfo viewport;
  double clock = 100;  // the frames' time, in seconds
  double step = 0;     // how far the clock moves after each frame
  tovik_window::FullOutput out;       // the last frame's
  tovik_window::FullOutput released;  // the last click's frame that released the button
  int frames = 0;                // drawn so far
  std::vector<tovik_window::ViewportCommand> window_commands;  // of every frame so far
  std::vector<std::string> opened;  // the links the frames asked to open

  Frames() { ctx.set_recording(true); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  virtual ~Frames() = default;

  // One frame with `events`.
  const tovik_window::FullOutput& frame(std::vector<InputEvent> events = {}) {
    tovik_window::RawInput in;
    in.screen_size = screen;
    in.viewport = viewport;
    in.time = clock;
    in.events = std::move(events);
    out = ctx.run(in, [&](Context& c) {
      if (content) content(c);
    });
    ++frames;
    clock += step;
    window_commands.insert(window_commands.end(), out.viewport_commands.begin(), out.viewport_commands.end());
    for (const auto& u : out.open_urls) opened.push_back(u.url);
    return out;
  }
  // A pass with no window (the tick's), focus as given; not a frame of the window.
  tovik_window::FullOutput without_window(const std::function<void(Context&)>& run,
                                          std::optional<bool> focused = std::nullopt) {
    tovik_window::RawInput in = tovik_window::no_window();
    in.viewport.focused = focused;
    in.time = clock;
    return ctx.run(in, run);
  }
  // Three frames: the first pass of a popup or a modal measures it out of sight, and a scroll
  // area knows its content's height only from the pass after.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }

  // ---- a person's steps ----

  void click(Vec2 at) {
    frame({InputEvent::moved(at)});
    frame({InputEvent::button_event(at, true)});
    released = frame({InputEvent::button_event(at, false)});
    frame();
  }
  void double_click(Vec2 at) {
    frame({InputEvent::moved(at)});
    frame({InputEvent::button_event(at, true), InputEvent::button_event(at, false)});
    frame({InputEvent::button_event(at, true), InputEvent::button_event(at, false)});
    frame();
  }
  // Clicks the middle of the node labelled `label` (of `role` when given).
  void click(std::string_view label, Where where = Where::current()) { click(at(label, where)); }
  void click(Role role, std::string_view label, Where where = Where::current()) { click(at(role, label, where)); }
  // The pointer moves to `at` and rests there a frame.
  void hover(Vec2 at) {
    frame({InputEvent::moved(at)});
    frame();
  }
  // Rests the pointer at `at` and lets the clock run (up to 4 s) until a text holding `contains`
  // shows: a tooltip, say.
  bool hover_until(Vec2 at, std::string_view contains) {
    frame({InputEvent::moved(at)});
    for (int i = 0; i < 40 && !text(contains); ++i) {
      clock += 0.1;
      frame();
    }
    return text(contains).has_value();
  }
  // Presses and releases a key with the modifiers held.
  void key(tovik_window::Key k, tovik_window::Modifiers modifiers = {}) {
    frame({InputEvent::key_event(k, true, modifiers)});
    frame({InputEvent::key_event(k, false, modifiers)});
  }
  // Types text into the focused field; one frame more shows it.
  void type(std::string text) {
    frame({InputEvent::text_event(std::move(text))});
    frame();
  }
  // The pointer rests at `at`, then one wheel step of `delta` in `unit`, and a frame after it.
  void wheel(Vec2 at, Vec2 delta, tovik_window::WheelUnit unit = tovik_window::WheelUnit::Line,
             tovik_window::Modifiers modifiers = {}) {
    frame({InputEvent::moved(at)});
    frame({InputEvent::wheel_in(unit, delta, modifiers)});
    frame();
  }

  // ---- what the last frame reported and drew ----

  std::optional<tovik_window::AccessNode> node(std::string_view label) const { return find(std::nullopt, label); }
  std::optional<tovik_window::AccessNode> node(Role role, std::string_view label) const { return find(role, label); }
  bool shows(Role role, std::string_view label) const { return find(role, label).has_value(); }
  // The middle of the node labelled `label`; fails the test when the last frame has none.
  Vec2 at(std::string_view label, Where where = Where::current()) const { return need(std::nullopt, label, where); }
  Vec2 at(Role role, std::string_view label, Where where = Where::current()) const { return need(role, label, where); }
  // The labels of the last frame's nodes (of `role` when given), in drawing order.
  std::vector<std::string> labels(std::optional<Role> role = std::nullopt) const {
    std::vector<std::string> found;
    for (const auto& n : ctx.access_nodes()) {
      if (!role || n.role == *role) found.push_back(n.label);
    }
    return found;
  }
  std::vector<tovik_window::Shape> shapes(tovik_window::Shape::Kind kind) const {
    std::vector<tovik_window::Shape> found;
    for (const auto& s : ctx.shapes()) {
      if (s.kind == kind) found.push_back(s);
    }
    return found;
  }
  // The first text drawn that holds `contains`.
  std::optional<tovik_window::Shape> text(std::string_view contains) const {
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::Text && s.text.find(contains) != std::string::npos) return s;
    }
    return std::nullopt;
  }
  // Whether the text was drawn, wrapped or not (white space compared loosely).
  bool shows_text(std::string_view wanted) const {
    auto squeeze = [](std::string_view in) {
      std::string squeezed;
      for (const char c : in) {
        const bool space = c == ' ' || c == '\n';
        if (space && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed.push_back(space ? ' ' : c);
      }
      return squeezed;
    };
    std::string all;
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::Text) all += s.text + " ";
    }
    return squeeze(all).find(squeeze(wanted)) != std::string::npos;
  }
  // The filled box or the stroke drawn exactly over `rect`, if any.
  std::optional<tovik_window::Color32> fill_of(tovik_window::Rect rect) const {
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::FilledRect && s.rect == rect) return s.color;
    }
    return std::nullopt;
  }
  std::optional<tovik_window::Shape> stroke_of(tovik_window::Rect rect) const {
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::StrokeRect && s.rect == rect) return s;
    }
    return std::nullopt;
  }
  // The window commands sent since the last call.
  std::vector<tovik_window::ViewportCommand> take_commands() { return std::exchange(window_commands, {}); }

  // Fails the test at `where`: the last frame has no node labelled `label` (of `role` when given).
  // For the steps a rig finds by a look-up of its own.
  [[noreturn]] void missing(std::optional<Role> role, std::string_view label, const Where& where) const {
    std::string there;
    for (const std::string& l : labels(role)) there += (there.empty() ? "\"" : ", \"") + l + "\"";
    // Thrown, so that the test stops at the step that could not be taken.
    throw std::runtime_error(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": no node " +
                             (role ? "of that role " : "") + "labelled \"" + std::string(label) +
                             "\" in the last frame; its labels: " + (there.empty() ? "none" : there));
  }

 private:
  std::optional<tovik_window::AccessNode> find(std::optional<Role> role, std::string_view label) const {
    for (const auto& n : ctx.access_nodes()) {
      if ((!role || n.role == *role) && n.label == label) return n;
    }
    return std::nullopt;
  }
  Vec2 need(std::optional<Role> role, std::string_view label, const Where& where) const {
    if (const auto n = find(role, label)) return n->rect.center();
    missing(role, label, where);
  }
};

}  // namespace testsupport
