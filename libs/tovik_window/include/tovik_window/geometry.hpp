/*
 * Plain value types for layout arithmetic: a rectangle is kept as two corners, and its size and
 * centre are worked out from them on demand. Nothing orders the corners, so a width or height can
 * be negative.
 */
#pragma once
// Points and rectangles in the toolkit's points (logical pixels), y growing downwards.
#include <algorithm>

namespace tovik_window {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float f) { return {a.x * f, a.y * f}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  static Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 size() const { return {width(), height()}; }
  Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  // Edges included.
  bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  // Each edge moves by d without clamping: a width of 10 shrunk by 6 becomes -2.
  Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
  Rect expand(float d) const { return shrink(-d); }
  // Disjoint rectangles come out inverted: x 0..10 with 20..30 gives 20..10, which contains no
  // point.
  Rect intersect(Rect o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  friend bool operator==(Rect, Rect) = default;
};

}  // namespace tovik_window
