/*
 * Decodes the bytes of a PNG, JPEG or SVG into tightly packed RGBA rows: SDL_image makes a
 * surface, SDL converts it to one pixel format, and the rows are copied out so the result owns its
 * pixels.
 */
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstring>

#include "tovik_window/image.hpp"

namespace tovik_window {
using base::fail;
using base::Result;

namespace {
// Pictures larger than this are refused before decoding.
constexpr int MAX_SIDE = 8192;
}  // namespace

Result<ColorImage> decode_image(std::span<const std::uint8_t> bytes, std::optional<Vec2> svg_size) {
  // SDL takes the length as an int, so a larger size would not survive the cast.
  if (bytes.empty() || bytes.size() > std::size_t(INT32_MAX)) return fail("no picture bytes");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (rw == nullptr) return fail(SDL_GetError());
  SDL_Surface* surface = nullptr;
  // The probes put the stream back where it was, so the loader still starts at the first byte.
  if (IMG_isPNG(rw) || IMG_isJPG(rw)) {
    surface = IMG_Load_RW(rw, 0);
  } else if (IMG_isSVG(rw)) {
    // A side of 0 selects the SVG's own size below; 0.4 by 20 rounds to 0 by 20 and does too.
    int w = svg_size ? int(std::lround(svg_size->x)) : 0;
    int h = svg_size ? int(std::lround(svg_size->y)) : 0;
    if (w < 0 || h < 0 || w > MAX_SIDE || h > MAX_SIDE) {
      SDL_RWclose(rw);
      return fail("the picture is too large");
    }
    surface = (w > 0 && h > 0) ? IMG_LoadSizedSVG_RW(rw, w, h) : IMG_LoadSVG_RW(rw);
  } else {
    SDL_RWclose(rw);
    return fail("not a PNG, JPEG or SVG picture");
  }
  SDL_RWclose(rw);
  if (surface == nullptr) return fail(IMG_GetError());
  // On a little-endian machine this packed format lies in memory as R, G, B, A.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(surface);
  if (rgba == nullptr) return fail(SDL_GetError());
  if (rgba->w <= 0 || rgba->h <= 0 || rgba->w > MAX_SIDE || rgba->h > MAX_SIDE) {
    SDL_FreeSurface(rgba);
    return fail("the picture is too large");
  }
  ColorImage image;
  image.width = rgba->w;
  image.height = rgba->h;
  image.rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < image.height; ++y) {
    // The surface's pitch may include padding, so each row is copied alone.
    std::memcpy(image.rgba.data() + std::size_t(y) * std::size_t(image.width) * 4,
                static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * std::size_t(rgba->pitch),
                std::size_t(image.width) * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  return image;
}

}  // namespace tovik_window
