/*
 * Translates SDL events into the toolkit's input events, scales the caret rectangle for the input
 * method, and recognises double-clicks and pinches. input_event keeps no state: it uses the
 * button, modifier and key mappings and returns nothing for events without a counterpart.
 * SystemPresses and Pinch do remember earlier calls, so they need their events in the order they
 * happened.
 */
#include "sdl_input.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tovik_window::sdl_input {
namespace {

// The usual desktop double-click: within half a second and a few points of the first press.
constexpr auto DOUBLE_CLICK_TIME = std::chrono::milliseconds(500);
// In the same units as the positions given to SystemPresses::press; a press exactly this far away
// still counts.
constexpr float DOUBLE_CLICK_DISTANCE = 6;

std::optional<PointerButton> button_of(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    default: return std::nullopt;
  }
}

}  // namespace

Modifiers modifiers_of(Uint16 mod) {
  Modifiers m;
  m.alt = (mod & KMOD_ALT) != 0;
  // Ctrl sets both flags, so a shortcut that tests command answers to Ctrl here.
  m.ctrl = m.command = (mod & KMOD_CTRL) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  return m;
}

std::optional<Key> key_of(SDL_Keycode sym, Modifiers& modifiers) {
  // The range mappings rely on A to Z and Num0 to Num9 being consecutive in Key: SDLK_c is two
  // past SDLK_a and gives Key::A + 2.
  if (sym >= SDLK_a && sym <= SDLK_z) return Key(int(Key::A) + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return Key(int(Key::Num0) + (sym - SDLK_0));
  // SDL numbers the keypad 1 to 9 and then 0, so this range starts at Num1 and keypad 0 has its
  // own case below.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return Key(int(Key::Num1) + (sym - SDLK_KP_1));
  switch (sym) {
    case SDLK_KP_0: return Key::Num0;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_TAB: return Key::Tab;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_EQUALS:
      if (modifiers.shift) {
        // Shift is used up in making the plus, so Ctrl+Shift+"=" arrives as Ctrl+Plus, just as
        // from a key that gives plus directly.
        modifiers.shift = false;
        return Key::Plus;
      }
      return Key::Equals;
    default: return std::nullopt;
  }
}

std::optional<InputEvent> input_event(const SDL_Event& e, Uint16 mod_state) {
  switch (e.type) {
    case SDL_MOUSEMOTION: return InputEvent::moved({float(e.motion.x), float(e.motion.y)});
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto button = button_of(e.button.button);
      if (!button) return std::nullopt;
      InputEvent out = InputEvent::button_event({float(e.button.x), float(e.button.y)}, e.type == SDL_MOUSEBUTTONDOWN, *button);
      out.modifiers = modifiers_of(mod_state);
      return out;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports reversed values when the system's scroll direction is flipped; the sign undoes
      // that, so 1.5 becomes -1.5.
      float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      Vec2 delta{e.wheel.preciseX * flip, e.wheel.preciseY * flip};
      if (delta.x == 0 && delta.y == 0) return std::nullopt;
      return InputEvent::wheel_in(WheelUnit::Line, delta, modifiers_of(mod_state));
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Key events carry their own modifiers, so mod_state is not used. They are read before
      // key_of, which may clear shift, and the changed set goes into the event.
      Modifiers m = modifiers_of(e.key.keysym.mod);
      auto key = key_of(e.key.keysym.sym, m);
      if (!key) return std::nullopt;
      InputEvent out = InputEvent::key_event(*key, e.type == SDL_KEYDOWN, m);
      out.repeat = e.key.repeat != 0;
      return out;
    }
    case SDL_TEXTINPUT: return InputEvent::text_event(e.text.text);
    case SDL_TEXTEDITING: return InputEvent::composition(e.edit.text);
    case SDL_TEXTEDITING_EXT: return InputEvent::composition(e.editExt.text != nullptr ? e.editExt.text : "");
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) return InputEvent::make(InputEvent::Kind::PointerGone, {});
      return std::nullopt;
    default: return std::nullopt;
  }
}

SDL_Rect text_input_rect(Rect caret, float pixels) {
  // A zero, negative, infinite or NaN scale falls back to 1, which keeps the integer conversions
  // below from being fed a broken factor.
  const float s = pixels > 0 && std::isfinite(pixels) ? pixels : 1;
  // Near edges round down and far edges up, so the caret stays covered: x from 10.3 to 11.3 at
  // 1.25 is 12.875 to 14.125, giving x 12 and width 3.
  const int x = int(std::floor(caret.min.x * s)), y = int(std::floor(caret.min.y * s));
  const int right = int(std::ceil(caret.max.x * s)), bottom = int(std::ceil(caret.max.y * s));
  return SDL_Rect{x, y, std::max(1, right - x), std::max(1, bottom - y)};
}

std::optional<Vec2> SystemPresses::press(Vec2 pos, Clock::time_point at) {
  if (last_ && at - last_->second <= DOUBLE_CLICK_TIME && std::hypot(pos.x - last_->first.x, pos.y - last_->first.y) <= DOUBLE_CLICK_DISTANCE) {
    // Forgetting the pair makes a third press start afresh: presses at 0, 200 and 400 ms on one
    // spot give a single double-click, at 200.
    last_.reset();
    return pos;
  }
  // A press too late or too far away replaces the old one and becomes the first of a possible new
  // pair.
  last_ = {pos, at};
  return std::nullopt;
}

std::optional<float> Pinch::finger(const SDL_Event& e, Vec2 size) {
  const auto key = std::pair{e.tfinger.touchId, e.tfinger.fingerId};
  // Scaled to the window before measuring, since the 0 to 1 positions would distort distances in a
  // window that is not square.
  const Vec2 at{e.tfinger.x * size.x, e.tfinger.y * size.y};
  if (e.type == SDL_FINGERDOWN) {
    down_[key] = at;
    return std::nullopt;
  }
  if (e.type == SDL_FINGERUP) {
    down_.erase(key);
    return std::nullopt;
  }
  const auto it = down_.find(key);
  if (e.type != SDL_FINGERMOTION || it == down_.end()) return std::nullopt;
  // With one finger or more than two, positions are still followed, so a later pinch starts from
  // where the fingers really are.
  if (down_.size() != 2) {
    it->second = at;
    return std::nullopt;
  }
  const auto distance = [&] {
    const Vec2 a = down_.begin()->second, b = std::next(down_.begin())->second;
    return std::hypot(a.x - b.x, a.y - b.y);
  };
  // Measured before the stored position is overwritten; afterwards the old distance is gone.
  const float before = distance();
  it->second = at;
  const float after = distance();
  // Fingers on one spot say nothing about a scale.
  if (!(before >= 1 && after >= 1) || after == before) return std::nullopt;
  // A spread from 100 to 110 gives 1.1. The next step is measured from 110, so successive factors
  // multiply up to the whole change.
  return after / before;
}

}  // namespace tovik_window::sdl_input
