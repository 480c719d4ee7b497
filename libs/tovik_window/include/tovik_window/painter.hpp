#pragma once
// The painter every widget draws with. Colours are premultiplied; outlines lie inside a box's edge;
// corners are square. While the context records (headless tests), every call is also kept as a
// `Shape` of the frame.
#include <string>
#include <vector>

#include "tovik_window/color.hpp"
#include "tovik_window/geometry.hpp"
#include "tovik_window/image.hpp"
#include "tovik_window/style.hpp"

namespace tovik_window {

class Context;
struct Galley;

struct Shape {
  enum class Kind { FilledRect, StrokeRect, Line, Polyline, FilledConvex, Circle, Text, Image };
  Kind kind = Kind::FilledRect;
  Rect rect;                  // boxes, images, and the extent of a text run
  std::vector<Vec2> points;   // lines, polylines, polygons; a circle's centre
  float width = 0;            // stroke width; a circle's radius is in `radius`
  float radius = 0;
  bool filled = false;
  Color32 color;              // premultiplied
  std::string text;           // one text run
  FontId font;                // its family and size
  TextureId texture = 0;

  static Shape of(Kind kind, Color32 color) {
    Shape s;
    s.kind = kind;
    s.color = color;
    return s;
  }
};

class Painter {
 public:
  Painter(Context& ctx, Rect clip) : ctx_(&ctx), clip_(clip) {}

  void rect_filled(Rect rect, Color32 color) const;
  // A `width`-point outline inside the rectangle's edge.
  void rect_stroke(Rect rect, float width, Color32 color) const;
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
  Painter with_clip(Rect clip) const { return Painter(*ctx_, clip_.intersect(clip)); }
  Context& ctx() const { return *ctx_; }

 private:
  void record(Shape shape) const;
  void path(const std::vector<Vec2>& points, Shape::Kind kind, float width, Color32 color) const;
  Context* ctx_;
  Rect clip_;
};

}  // namespace tovik_window
