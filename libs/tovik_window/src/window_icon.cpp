/*
 * Scales an RGBA image down by averaging whole square blocks of pixels, and hands it back
 * unchanged when it already fits.
 */
#include "window_icon.hpp"

#include <algorithm>

namespace tovik_window {

ColorImage shrink_icon(const ColorImage& image, int max_side) {
  const int side = std::max(image.width, image.height);
  if (max_side <= 0 || side <= max_side) return image;
  // Rounded up so the longer side ends within the limit: 300x200 with a limit of 128 gives 3, so
  // 100x66, and the last two rows are dropped.
  const int f = (side + max_side - 1) / max_side;
  ColorImage out;
  out.width = std::max(1, image.width / f);
  out.height = std::max(1, image.height / f);
  out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int dy = 0; dy < f; ++dy) {
        for (int dx = 0; dx < f; ++dx) {
          const int sx = x * f + dx, sy = y * f + dy;
          // Happens only when a side is shorter than the block and was raised to 1.
          if (sx >= image.width || sy >= image.height) continue;
          const std::uint8_t* p = image.rgba.data() + (std::size_t(sy) * std::size_t(image.width) + std::size_t(sx)) * 4;
          // Weighted by alpha, so transparent pixels don't tint the edges: one opaque red among
          // three clear ones stays full red, with alpha 64.
          r += std::uint64_t(p[0]) * p[3];
          g += std::uint64_t(p[1]) * p[3];
          b += std::uint64_t(p[2]) * p[3];
          a += p[3];
          ++n;
        }
      }
      std::uint8_t* q = out.rgba.data() + (std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4;
      if (a > 0) {
        q[0] = std::uint8_t((r + a / 2) / a);
        q[1] = std::uint8_t((g + a / 2) / a);
        q[2] = std::uint8_t((b + a / 2) / a);
      }
      q[3] = std::uint8_t((a + std::uint64_t(n) / 2) / std::uint64_t(std::max(n, 1)));
    }
  }
  return out;
}

}  // namespace tovik_window
