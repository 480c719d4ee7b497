/*
 * Feeds hand-built SDL events to the code that turns them into the window's own input, with no
 * window or event loop. Keys, wheel, buttons and compositions are converted one event at a time,
 * with the held modifiers passed in beside them. Pinch and SystemPresses remember earlier calls,
 * so in their tests the order of calls is part of the case and each expectation builds on those
 * above it.
 */
#include "sdl_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace tovik_window::sdl_input {
namespace {

TEST(SdlInput, KeysByMeaningWithTheirModifiers) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    std::optional<Key> key;
    Modifiers modifiers;
  };
  const Case cases[] = {
      {SDLK_m, KMOD_LCTRL, Key::M, Modifiers::CTRL},
      {SDLK_0, KMOD_RCTRL, Key::Num0, Modifiers::COMMAND},
      {SDLK_KP_7, KMOD_NONE, Key::Num7, Modifiers::NONE},
      {SDLK_KP_0, KMOD_NONE, Key::Num0, Modifiers::NONE},
      {SDLK_KP_PLUS, KMOD_LCTRL, Key::Plus, Modifiers::CTRL},
      {SDLK_PLUS, KMOD_LCTRL, Key::Plus, Modifiers::CTRL},
      {SDLK_EQUALS, KMOD_LCTRL, Key::Equals, Modifiers::CTRL},
      // Shift with "=" types "+" on the layouts that put it there: Ctrl+Shift+= is Ctrl+Plus.
      {SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT, Key::Plus, Modifiers::CTRL},
      {SDLK_MINUS, KMOD_LALT, Key::Minus, Modifiers::ALT},
      {SDLK_ESCAPE, KMOD_LSHIFT, Key::Escape, Modifiers::SHIFT},
      {SDLK_F5, KMOD_NONE, std::nullopt, Modifiers::NONE},
  };
  for (const Case& c : cases) {
    Modifiers m = modifiers_of(c.mod);
    // The modifiers are compared only after key_of has seen them, because it uses up the Shift
    // that turns "=" into "+", while Escape keeps its Shift.
    EXPECT_EQ(key_of(c.sym, m), c.key) << c.sym;
    if (c.key) {
      EXPECT_EQ(m, c.modifiers) << c.sym;
    }
  }
}

TEST(SdlInput, WheelAndButtonEventsCarryTheModifiersHeld) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = -1;
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  auto wheel = input_event(e, KMOD_LCTRL);
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->kind, InputEvent::Kind::Wheel);
  EXPECT_EQ(wheel->unit, WheelUnit::Line);
  EXPECT_EQ(wheel->pos, (Vec2{0, 1}));  // a flipped wheel is turned back
  EXPECT_TRUE(wheel->modifiers.command);

  // SDL_Event is a union, so the wheel's values have to be cleared before the button's fields are
  // set.
  e = {};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 7;
  e.button.y = 9;
  auto up = input_event(e, KMOD_LSHIFT);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->button, PointerButton::Secondary);
  EXPECT_FALSE(up->pressed);
  EXPECT_EQ(up->pos, (Vec2{7, 9}));
  EXPECT_TRUE(up->modifiers.shift);
}

// SDL gives finger positions as fractions of the window, 0 to 1, which is why Pinch is handed the
// size too.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// What an input method composes comes as a composition (whole, however long), what it types as
// text; the caret's rectangle goes to SDL in the window's coordinates, in pixels where asked.
TEST(SdlInput, CompositionsAndTheCaretRectangleForTheInputMethod) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::snprintf(e.edit.text, sizeof e.edit.text, "%s", "\xe4\xb8\xad");
  auto composed = input_event(e, 0);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->kind, InputEvent::Kind::Composition);
  EXPECT_EQ(composed->text, "\xe4\xb8\xad");
  // Longer than the fixed array in SDL_TextEditingEvent holds. The extended event carries a
  // pointer instead, here into this string's own buffer, so input_event must not free it.
  std::string long_text(100, 'k');
  SDL_Event ext{};
  ext.type = SDL_TEXTEDITING_EXT;
  ext.editExt.text = long_text.data();
  auto whole = input_event(ext, 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->kind, InputEvent::Kind::Composition);
  EXPECT_EQ(whole->text, long_text);
  e.edit.text[0] = '\0';
  EXPECT_EQ(input_event(e, 0)->text, "") << "given up";

  struct Case {
    Rect caret;
    float pixels;
    SDL_Rect want;
  };
  // The near corner rounds down and the far one up, so the caret is covered: 100.4 to 101.4
  // becomes 100 to 102, 2 wide. At 1.5, 101 gives 151.5 and so 152. A scale that is NaN counts as
  // 1.
  const Case cases[] = {
      {{{100.4f, 20}, {101.4f, 34}}, 1, {100, 20, 2, 14}},
      {{{100, 20}, {101, 34}}, 1.5f, {150, 30, 2, 21}},
      {{{100, 20}, {101, 34}}, 2, {200, 40, 2, 28}},
      {{{100, 20}, {100, 20}}, 1, {100, 20, 1, 1}},  // never empty
      {{{10, 10}, {11, 24}}, NAN, {10, 10, 1, 14}},
  };
  for (const Case& c : cases) {
    const SDL_Rect r = text_input_rect(c.caret, c.pixels);
    EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{c.want.x, c.want.y, c.want.w, c.want.h})) << c.pixels;
  }
}

TEST(SdlInput, TwoFingersSpreadingOrPinchingGiveTheFactorOfTheirDistance) {
  Pinch pinch;
  const Vec2 size{1000, 500};
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERDOWN, 1, 0.4f, 0.5f), size), std::nullopt);
  // The move gives no factor but must be remembered: were finger 1 still at 400 pixels, the spread
  // below would go from 100 to 200 and give 2.
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERMOTION, 1, 0.3f, 0.5f), size), std::nullopt) << "one finger scrolls";
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERDOWN, 2, 0.5f, 0.5f), size), std::nullopt);
  // 200 pixels apart, then 300, then 150.
  auto spread = pinch.finger(finger(SDL_FINGERMOTION, 2, 0.6f, 0.5f), size);
  ASSERT_TRUE(spread);
  EXPECT_FLOAT_EQ(*spread, 1.5f);
  // Each factor is measured from the previous event, not from the start of the pinch: 150 / 300 is
  // 0.5, where 150 / 200 would be 0.75.
  auto closer = pinch.finger(finger(SDL_FINGERMOTION, 1, 0.45f, 0.5f), size);
  ASSERT_TRUE(closer);
  EXPECT_FLOAT_EQ(*closer, 0.5f);
  // A third finger is no pinch; once it is lifted, the two are again.
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERDOWN, 3, 0.1f, 0.1f), size), std::nullopt);
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERMOTION, 2, 0.9f, 0.5f), size), std::nullopt);
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERUP, 3, 0.1f, 0.1f), size), std::nullopt);
  EXPECT_TRUE(pinch.finger(finger(SDL_FINGERMOTION, 2, 0.75f, 0.5f), size));
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERUP, 2, 0.75f, 0.5f), size), std::nullopt);
  EXPECT_EQ(pinch.finger(finger(SDL_FINGERMOTION, 1, 0.2f, 0.5f), size), std::nullopt);
  // Two fingers on one spot give no factor.
  Pinch same;
  // The starting distance is 0, so there is nothing to divide by, even once finger 2 has moved 100
  // pixels away.
  same.finger(finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f), size);
  same.finger(finger(SDL_FINGERDOWN, 2, 0.5f, 0.5f), size);
  EXPECT_EQ(same.finger(finger(SDL_FINGERMOTION, 2, 0.6f, 0.5f), size), std::nullopt);
}

TEST(SdlInput, TwoPressesCloseInTimeAndPlaceAreOneDoubleClick) {
  using std::chrono::milliseconds;
  const SystemPresses::Clock::time_point t0{};
  SystemPresses p;
  EXPECT_FALSE(p.press({10, 10}, t0));
  // 3 across, 2 down and 300 ms later still pairs, and the answer is the second press's place.
  EXPECT_EQ(p.press({13, 12}, t0 + milliseconds(300)), (Vec2{13, 12}));
  // A third press starts over.
  EXPECT_FALSE(p.press({13, 12}, t0 + milliseconds(400)));
  // Too late, too far.
  EXPECT_FALSE(p.press({13, 12}, t0 + milliseconds(1000)));
  EXPECT_FALSE(p.press({40, 12}, t0 + milliseconds(1100)));
  // The press that was too far away counts as the first of a new pair.
  EXPECT_TRUE(p.press({40, 12}, t0 + milliseconds(1200)));
}

}  // namespace
}  // namespace tovik_window::sdl_input
