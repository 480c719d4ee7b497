#pragma once
// The window framework's application object for one window, and the window creator. Each frame
// the logic step runs the shell's tick and turns its requests into window commands, and decides
// what a close request means: with the close-to-tray setting on and a tray icon present, the
// window is hidden in place, or on Wayland closed into the tray (the windowless loop follows).
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/launcher.hpp"
#include "tovik_window/window.hpp"
#include "shell/waker.hpp"

namespace zelvanor_launcher {

// Whether the window's display is Wayland, where a window cannot be hidden and shown again: the
// framework's report, or a Wayland session (an X11 window of a Wayland session takes the same
// road). `session_type` is the value of XDG_SESSION_TYPE.
bool is_wayland(tovik_window::DisplayKind display, std::optional<std::string_view> session_type);
// The same with the process's environment.
bool is_wayland(tovik_window::DisplayKind display);

class Shell final : public tovik_window::App {
 public:
  Shell(Launcher& launcher, bool hide_in_place);

  void logic(tovik_window::Context& ctx) override;
  void ui(tovik_window::Context& ctx) override;
  void raw_input(tovik_window::Context& ctx, tovik_window::RawInput& input) override;
  std::array<float, 4> clear_color(const tovik_window::Visuals& visuals) override;
  void save(tovik_window::Store& store) override;

  bool hide_in_place() const { return hide_in_place_; }
  bool visible() const { return visible_; }
  bool quitting() const { return quitting_; }

 private:
  friend tovik_window::AppCreator window_creator(Launcher& launcher, std::shared_ptr<Waker> waker, bool hidden);
  // Commands the creator decided on, sent when the first frame begins (a pass starts with none).
  std::vector<tovik_window::ViewportCommand> first_frame_;
  Launcher& launcher_;
  bool hide_in_place_;
  bool visible_ = true;
  bool quitting_ = false;
};

// The creator the program hands to the window framework for each window: `hidden` only for the
// first window of a "--hidden" start.
tovik_window::AppCreator window_creator(Launcher& launcher, std::shared_ptr<Waker> waker, bool hidden);

}  // namespace zelvanor_launcher
