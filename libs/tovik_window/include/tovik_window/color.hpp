#pragma once
// 8-bit RGBA colours with premultiplied alpha, the form every palette and painter call uses. The
// renderer blends straight alpha, so the one conversion happens where a colour enters it
// (`to_straight`).
#include <cmath>
#include <cstdint>

namespace tovik_window {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied: r, g, b <= a

  static constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  // Bytes that are already premultiplied.
  static constexpr Color32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  static constexpr Color32 hex(std::uint32_t rgb, std::uint8_t a = 255) {
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), a};
  }
  static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
  static constexpr Color32 white() { return {255, 255, 255, 255}; }
  static constexpr Color32 black() { return {0, 0, 0, 255}; }
  // A straight-alpha colour, premultiplied (nearest integer).
  static Color32 unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto m = [a](std::uint8_t c) { return std::uint8_t(std::lround(c * a / 255.0)); };
    return {m(r), m(g), m(b), a};
  }
  // Every channel (alpha included) times f, rounded half up and clamped.
  Color32 scaled(float f) const {
    auto s = [f](std::uint8_t c) {
      float v = std::trunc(c * f + 0.5f);
      return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return {s(r), s(g), s(b), s(a)};
  }
  friend constexpr bool operator==(Color32, Color32) = default;
};

// Straight-alpha bytes for the renderer; transparent black stays transparent black.
struct Straight {
  std::uint8_t r, g, b, a;
};
inline Straight to_straight(Color32 c) {
  if (c.a == 0) return {0, 0, 0, 0};
  auto u = [c](std::uint8_t v) {
    long x = std::lround(v * 255.0 / c.a);
    return std::uint8_t(x > 255 ? 255 : x);
  };
  return {u(c.r), u(c.g), u(c.b), c.a};
}

}  // namespace tovik_window
