#pragma once
// SDL's input events as the toolkit's, and double-clicks on the drag area whose presses SDL's hit
// test hands to the window manager.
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

// Primary presses on the drag area, as SDL's hit test sees them; the second of two close in time
// and place is a double-click.
class SystemPresses {
 public:
  using Clock = std::chrono::steady_clock;
  // One press at `pos`; the double-click's position when it is the second of two.
  std::optional<Vec2> press(Vec2 pos, Clock::time_point at);

 private:
  std::optional<std::pair<Vec2, Clock::time_point>> last_;
};

}  // namespace tovik_window::sdl_input
