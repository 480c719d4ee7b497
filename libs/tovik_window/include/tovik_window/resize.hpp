#pragma once
// Which edge or corner of a frameless window a press resizes it from: bands along the four edges,
// and corners that reach further along each edge than a band is wide, so that a person can grab
// them. The window's hit test and the cursor the interface shows both read it, so the arrow says
// where a drag goes.
#include <cstdint>
#include <optional>

#include "tovik_window/geometry.hpp"
#include "tovik_window/output.hpp"

namespace tovik_window {

enum class ResizeDirection : std::uint8_t { NorthWest, NorthEast, SouthWest, SouthEast, North, South, West, East };

struct ResizeBand {
  float width = 0;   // of the band along every edge; 0: the window is not resized by the program
  float corner = 0;  // how far a corner reaches along each edge; no less than `width` counts
};

// The direction a press at `at` resizes `window` in, by the distances to its edges; none outside
// the window and off the bands. A corner wins over an edge, and the corners are tried north-west,
// north-east, south-west, south-east (in a window smaller than two corners, the first holds).
inline std::optional<ResizeDirection> resize_direction(Rect window, Vec2 at, ResizeBand band) {
  if (band.width <= 0 || !window.contains(at)) return std::nullopt;
  const float b = band.width, c = std::max(band.corner, band.width);
  const float dl = at.x - window.min.x, dr = window.max.x - at.x, dt = at.y - window.min.y, db = window.max.y - at.y;
  const auto corner = [&](float along_x, float along_y) {
    return (along_x < c && along_y < b) || (along_x < b && along_y < c);
  };
  if (corner(dl, dt)) return ResizeDirection::NorthWest;
  if (corner(dr, dt)) return ResizeDirection::NorthEast;
  if (corner(dl, db)) return ResizeDirection::SouthWest;
  if (corner(dr, db)) return ResizeDirection::SouthEast;
  if (dt < b) return ResizeDirection::North;
  if (db < b) return ResizeDirection::South;
  if (dl < b) return ResizeDirection::West;
  if (dr < b) return ResizeDirection::East;
  return std::nullopt;
}

inline CursorIcon resize_cursor(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::NorthWest:
    case ResizeDirection::SouthEast: return CursorIcon::ResizeNwSe;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest: return CursorIcon::ResizeNeSw;
    case ResizeDirection::North:
    case ResizeDirection::South: return CursorIcon::ResizeVertical;
    case ResizeDirection::West:
    case ResizeDirection::East: return CursorIcon::ResizeHorizontal;
  }
  return CursorIcon::Default;
}

}  // namespace tovik_window
