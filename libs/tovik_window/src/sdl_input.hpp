#pragma once
// SDL's input events as the toolkit's, and double-clicks on the drag area whose presses SDL's hit
// test hands to the window manager.
#include <SDL.h>

#include <chrono>
#include <map>
#include <utility>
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

// The rectangle SDL_SetTextInputRect takes for a caret at `caret` (points before the zoom): in
// the window's coordinates, times `pixels` where the system takes pixels for it (Windows, whose
// SDL hands the rectangle to the input method unscaled), at least one unit wide and high.
SDL_Rect text_input_rect(Rect caret, float pixels);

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

// Two fingers on a touch screen pinching or spreading: the factor by which their distance
// changed, as a zoom step. (SDL's own multi-finger gesture event gives only a distance step in
// the device's units, not a factor.)
class Pinch {
 public:
  // One finger event (SDL_FINGERDOWN, SDL_FINGERMOTION or SDL_FINGERUP) with SDL's positions
  // from 0 to 1 across `size`, the window's size; a factor when it moved one of exactly two
  // fingers down.
  std::optional<float> finger(const SDL_Event& e, Vec2 size);

 private:
  std::map<std::pair<SDL_TouchID, SDL_FingerID>, Vec2> down_;
};

}  // namespace tovik_window::sdl_input
