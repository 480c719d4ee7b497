#pragma once
// The painter every widget draws with. Colours are premultiplied; outlines lie inside a box's edge;
// corners are square unless a rounding is given. Everything a painter draws is clipped to its clip
// rectangle (and to the floating window or scroll area it draws in). While the context records
// (headless tests), every call is also kept as a `Shape` of the frame with the clip it was drawn
// under.
#include <optional>
#include <string>
#include <vector>

#include "tovik_window/color.hpp"
#include "tovik_window/geometry.hpp"
#include "tovik_window/image.hpp"
#include "tovik_window/style.hpp"

namespace tovik_window {

class Context;
struct Galley;

// Where a painter draws: into the region's own window, or on the layer in front of every region
// and floating area (toasts, the modal backdrop, overlays).
enum class Layer { Region, Foreground };

struct Shape {
  enum class Kind { FilledRect, StrokeRect, Line, Polyline, FilledConvex, Circle, Text, Image };
  Kind kind = Kind::FilledRect;
  Rect rect;                  // boxes, images, and the extent of a text run
  std::vector<Vec2> points;   // lines, polylines, polygons; a circle's centre
  float width = 0;            // stroke width; a circle's radius is in `radius`
  float radius = 0;
  float rounding = 0;         // corner radius of a box
  bool filled = false;
  Color32 color;              // premultiplied
  std::string text;           // one text run
  FontId font;                // its family and size
  TextureId texture = 0;
  Rect clip;                  // the clip in force: the painter's, within its window's
  Layer layer = Layer::Region;

  static Shape of(Kind kind, Color32 color) {
    Shape s;
    s.kind = kind;
    s.color = color;
    return s;
  }
};

class Painter {
 public:
  Painter(Context& ctx, Rect clip, Layer layer = Layer::Region) : ctx_(&ctx), clip_(clip), layer_(layer) {}
  // A painter on the foreground layer over the whole screen of the current pass.
  static Painter foreground(Context& ctx);

  // `rounding`: the corner radius (0: square corners).
  void rect_filled(Rect rect, Color32 color, float rounding = 0) const;
  // A `width`-point outline inside the rectangle's edge.
  void rect_stroke(Rect rect, float width, Color32 color, float rounding = 0) const;
  // A soft shadow of the box `rect` with corners of `rounding`: the box moved by the shadow's
  // offset, grown by its spread, fading out over its blur radius; `shadow.color` carries the alpha.
  // It is clipped like everything else: a popup's painter widens its clip by `shadow_extent`.
  void shadow(Rect rect, const Shadow& shadow, float rounding = 0) const;
  void line(Vec2 a, Vec2 b, float width, Color32 color) const;
  void polyline(const std::vector<Vec2>& points, float width, Color32 color) const;
  void convex_filled(const std::vector<Vec2>& points, Color32 color) const;
  void circle_stroke(Vec2 center, float radius, float width, Color32 color) const;
  // A laid-out text with its top-left corner at `pos`; `color` overrides every section's colour.
  void galley(Vec2 pos, const Galley& galley, std::optional<Color32> color = std::nullopt) const;
  // One line of text in one font and colour; returns its size.
  Vec2 text(Vec2 pos, std::string_view text, const FontId& font, Color32 color) const;
  void image(TextureId texture, Rect rect, Rect uv = {{0, 0}, {1, 1}}, Color32 tint = Color32::white()) const;

  Rect clip_rect() const { return clip_; }
  Layer layer() const { return layer_; }
  // The same painter clipped further to `clip`.
  Painter with_clip(Rect clip) const { return Painter(*ctx_, clip_.intersect(clip), layer_); }
  // The same painter with its clip replaced by `clip` (still within its window's).
  Painter with_clip_rect(Rect clip) const { return Painter(*ctx_, clip, layer_); }
  Context& ctx() const { return *ctx_; }

 private:
  void record(Shape shape, Rect clip) const;
  void path(const std::vector<Vec2>& points, Shape::Kind kind, float width, Color32 color) const;
  Context* ctx_;
  Rect clip_;
  Layer layer_ = Layer::Region;
};

// The box a shadow of `rect` covers.
Rect shadow_extent(Rect rect, const Shadow& shadow);

}  // namespace tovik_window
