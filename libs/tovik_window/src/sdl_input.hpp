#pragma once
// SDL's input events as the toolkit's, and the second press on the drag area that SDL hands to
// the system.
#include <SDL.h>

#include <chrono>
#include <optional>

#include "tovik_window/input.hpp"

namespace tovik_window::sdl_input {

Modifiers modifiers_of(Uint16 mod);
// The toolkit's key for a key event, by its meaning on the layout in use. Shift with "=" is Plus
// (the layouts that put "+" there), without Shift on the modifiers it gives.
std::optional<Key> key_of(SDL_Keycode sym, Modifiers& modifiers);
// The toolkit's event for one of SDL's (positions in window coordinates); none for the rest.
// `mod_state` is SDL's modifier state when the event does not carry one.
std::optional<InputEvent> input_event(const SDL_Event& e, Uint16 mod_state);

// Presses that SDL's hit test gives to the window manager (a drag of the title bar) never reach
// the program; two of them close in time and place are a double-click the program reports.
class SystemPresses {
 public:
  using Clock = std::chrono::steady_clock;
  // One press at `pos`; the double-click's position when it is the second of two.
  std::optional<Vec2> press(Vec2 pos, Clock::time_point at);

 private:
  std::optional<std::pair<Vec2, Clock::time_point>> last_;
};

}  // namespace tovik_window::sdl_input
