#pragma once
// The font atlas apart from ImGui's context: which fonts a set of definitions bakes, the bake
// itself, and a built atlas as plain data that another atlas takes over without rasterizing a
// glyph. The window bakes the program's fonts on a thread of their own while it opens (no ImGui
// context is current then, and its thread makes no ImGui call until the bake has ended); the
// context's first font build then takes the result when its fonts and zoom are the same.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tovik_window/fonts.hpp"

struct ImFontAtlas;

namespace tovik_window::atlas {

// One font of the atlas: a family at a size, with the faces merged into it in order.
struct Planned {
  std::string family;
  float size = 0;
  std::vector<std::pair<std::string, FontData>> faces;
};
// The atlas' fonts in their order: every family at each of its sizes (13 when none is given),
// less those with no face to draw.
std::vector<Planned> plan(const FontDefinitions& fonts);
// Whether two plans bake the same atlas: the same fonts of the same faces (the same bytes,
// index, offset and characters).
bool same(const std::vector<Planned>& a, const std::vector<Planned>& b);
// Clears `atlas`, adds the planned fonts baked at size × zoom and builds it; false when there is
// nothing to build or the build fails.
bool build(const std::vector<Planned>& plan, float zoom, ImFontAtlas& atlas);

struct Glyph {
  std::uint32_t codepoint = 0;
  bool visible = false;
  bool colored = false;
  float advance_x = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  bool operator==(const Glyph&) const = default;
};

struct Font {
  float font_size = 0;
  float ascent = 0;
  float descent = 0;
  std::uint16_t fallback_char = 0;
  std::uint16_t ellipsis_char = 0;
  std::uint16_t dot_char = 0;
  std::int32_t metrics_total_surface = 0;
  std::vector<Glyph> glyphs;
  bool operator==(const Font&) const = default;
};

// What a built atlas holds for drawing: the alpha pixels, the white pixel's and the line strips'
// texture coordinates, and each font's metrics and glyphs in the atlas' order.
struct Baked {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> alpha;  // width × height, one byte a pixel, rows top down
  std::array<float, 2> white_uv{};
  std::vector<std::array<float, 4>> line_uvs;
  std::vector<Font> fonts;
  bool operator==(const Baked&) const = default;
};

// A built atlas' content; none when its pixels are not one alpha byte each or are gone.
std::optional<Baked> extract(const ImFontAtlas& atlas);
// Makes `atlas` (cleared first) the built atlas `baked` describes, ready for its upload; false,
// leaving it cleared, when `baked` does not fit this ImGui (its line strips, its characters).
bool restore(const Baked& baked, ImFontAtlas& atlas);

// Fonts baked ahead of the context that draws them.
struct Prepared {
  std::vector<Planned> plan;
  float zoom = 1;
  Baked baked;
};
// Bakes `fonts` at `zoom` in an atlas of its own. It calls no function of an ImGui context, but
// ImGui's allocator counts into the current one: no context may be current while it runs.
std::optional<Prepared> bake(const FontDefinitions& fonts, float zoom);

}  // namespace tovik_window::atlas
