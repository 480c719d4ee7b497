#include "tovik_window/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "context_inner.hpp"
#include "base/utf8.hpp"

namespace tovik_window {
namespace {

ImU32 imgui_color(Color32 c) {
  Straight s = to_straight(c);
  return IM_COL32(s.r, s.g, s.b, s.a);
}
ImVec2 iv(Vec2 v) { return ImVec2(v.x, v.y); }

ImDrawList* list_of(Layer layer) {
  return layer == Layer::Foreground ? ImGui::GetForegroundDrawList() : ImGui::GetWindowDrawList();
}

bool empty(Rect r) { return !(r.min.x < r.max.x && r.min.y < r.max.y); }
bool overlaps(Rect a, Rect b) { return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y; }

// The pixels a unit of the draw lists covers, each way.
Vec2 pixel_scale() {
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  return {scale.x > 0 ? scale.x : 1, scale.y > 0 ? scale.y : 1};
}

// The clip widened to whole pixels. The renderer turns a clip into a scissor box by cutting
// the fractions off its corner and its size: one that begins inside a pixel (a row after a text
// of fractional width) would lose its last column, and a button there its right outline.
Rect whole_pixels(Rect r) {
  const auto [sx, sy] = pixel_scale();
  return {{std::floor(r.min.x * sx) / sx, std::floor(r.min.y * sy) / sy},
          {std::ceil(r.max.x * sx) / sx, std::ceil(r.max.y * sy) / sy}};
}

// The rectangle with its edges on the nearest pixel boundaries.
Rect nearest_pixels(Rect r) {
  const auto [sx, sy] = pixel_scale();
  return {{std::round(r.min.x * sx) / sx, std::round(r.min.y * sy) / sy},
          {std::round(r.max.x * sx) / sx, std::round(r.max.y * sy) / sy}};
}

// One draw call's clip: the painter's within the draw list's own (its window, scroll area or
// floating area), pushed only when it is tighter, so neighbouring shapes of one region still
// share a draw command.
class ClipScope {
 public:
  ClipScope(ImDrawList* dl, Rect clip) : dl_(dl) {
    Rect current{{-1e9f, -1e9f}, {1e9f, 1e9f}};
    if (!dl_->_ClipRectStack.empty()) {
      const ImVec4 c = dl_->_ClipRectStack.back();
      current = {{c.x, c.y}, {c.z, c.w}};
    }
    clip_ = clip.intersect(current);
    if (!empty(clip_) && clip_ != current) {
      const Rect pixels = whole_pixels(clip_).intersect(current);
      dl_->PushClipRect(iv(pixels.min), iv(pixels.max), false);
      pushed_ = true;
    }
  }
  ~ClipScope() {
    if (pushed_) dl_->PopClipRect();
  }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

  Rect clip() const { return clip_; }
  bool visible() const { return !empty(clip_); }
  bool shows(Rect r) const { return overlaps(clip_, r); }

 private:
  ImDrawList* dl_;
  Rect clip_;
  bool pushed_ = false;
};

// One glyph at `pos`, which is on whole pixels. (ImGui's own RenderChar floors it to whole units,
// which at a display scale above 1 are not whole pixels.)
void glyph(ImDrawList* dl, const ImFont& font, float scale, ImVec2 pos, ImU32 col, ImWchar c) {
  const ImFontGlyph* g = font.FindGlyph(c);
  if (g == nullptr || !g->Visible) return;
  if (g->Colored) col |= ~IM_COL32_A_MASK;
  dl->PrimReserve(6, 4);
  dl->PrimRectUV(ImVec2(pos.x + g->X0 * scale, pos.y + g->Y0 * scale), ImVec2(pos.x + g->X1 * scale, pos.y + g->Y1 * scale),
                 ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1), col);
}

// Shapes and unscaled text sample the unfiltered copy of the atlas while one exists.
class AtlasCopy {
 public:
  AtlasCopy(ImDrawList* dl, const Context& ctx, bool exact) : dl_(dl) {
    TextureId id = ctx.inner().exact_font_texture;
    if (exact && id != 0) {
      dl_->PushTextureID(ImTextureID(std::uintptr_t(id)));
      pushed_ = true;
    }
  }
  ~AtlasCopy() {
    if (pushed_) dl_->PopTextureID();
  }
  AtlasCopy(const AtlasCopy&) = delete;
  AtlasCopy& operator=(const AtlasCopy&) = delete;

 private:
  ImDrawList* dl_;
  bool pushed_ = false;
};

// The layers of a shadow, outermost first: each a box grown by a part of the blur radius, all of
// equal strength, so the alpha adds up towards the box.
constexpr int SHADOW_LAYERS = 6;
float shadow_grow(const Shadow& s, int layer) { return s.spread + s.blur * 0.5f * float(layer) / SHADOW_LAYERS; }

}  // namespace

Painter Painter::foreground(Context& ctx) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  return Painter(ctx, Rect{{0, 0}, {size.x, size.y}}, Layer::Foreground);
}

Rect shadow_extent(Rect rect, const Shadow& shadow) {
  return Rect{rect.min + shadow.offset, rect.max + shadow.offset}.expand(shadow_grow(shadow, SHADOW_LAYERS));
}

void Painter::record(Shape shape, Rect clip) const {
  if (!ctx_->recording()) return;
  shape.clip = clip;
  shape.layer = layer_;
  ctx_->record_shape(std::move(shape));
}

void Painter::rect_filled(Rect rect, Color32 color, float rounding) const {
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  if (clip.visible()) {
    AtlasCopy copy(dl, *ctx_, true);
    dl->AddRectFilled(iv(rect.min), iv(rect.max), imgui_color(color), rounding);
  }
  Shape s = Shape::of(Shape::Kind::FilledRect, color);
  s.rect = rect;
  s.filled = true;
  s.rounding = rounding;
  record(std::move(s), clip.clip());
}

void Painter::rect_stroke(Rect rect, float width, Color32 color, float rounding) const {
  if (width <= 0 || color.a == 0) return;
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  if (clip.visible()) {
    const float h = width / 2;
    AtlasCopy copy(dl, *ctx_, true);
    const Rect on = nearest_pixels(rect);
    dl->PathRect(ImVec2(on.min.x + h, on.min.y + h), ImVec2(on.max.x - h, on.max.y - h),
                 std::max(0.0f, rounding - h));
    dl->PathStroke(imgui_color(color), ImDrawFlags_Closed, width);
  }
  Shape s = Shape::of(Shape::Kind::StrokeRect, color);
  s.rect = rect;
  s.width = width;
  s.rounding = rounding;
  record(std::move(s), clip.clip());
}

void Painter::shadow(Rect rect, const Shadow& shadow, float rounding) const {
  if (shadow.color.a == 0) return;
  const Rect base{rect.min + shadow.offset, rect.max + shadow.offset};
  const Color32 layer_color = shadow.color.scaled(1.0f / SHADOW_LAYERS);
  for (int i = SHADOW_LAYERS; i >= 1; --i) {
    const float grow = shadow_grow(shadow, i);
    rect_filled(base.expand(grow), layer_color, rounding > 0 ? rounding + grow : 0);
  }
}

void Painter::line(Vec2 a, Vec2 b, float width, Color32 color) const {
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  if (clip.visible()) {
    AtlasCopy copy(dl, *ctx_, true);
    dl->AddLine(iv(a), iv(b), imgui_color(color), width);
  }
  Shape s = Shape::of(Shape::Kind::Line, color);
  s.points = {a, b};
  s.width = width;
  record(std::move(s), clip.clip());
}

void Painter::polyline(const std::vector<Vec2>& points, float width, Color32 color) const {
  path(points, Shape::Kind::Polyline, width, color);
}

void Painter::convex_filled(const std::vector<Vec2>& points, Color32 color) const {
  path(points, Shape::Kind::FilledConvex, 0, color);
}

void Painter::path(const std::vector<Vec2>& points, Shape::Kind kind, float width, Color32 color) const {
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  if (clip.visible()) {
    std::vector<ImVec2> p;
    p.reserve(points.size());
    for (Vec2 v : points) p.push_back(iv(v));
    AtlasCopy copy(dl, *ctx_, true);
    if (kind == Shape::Kind::FilledConvex) {
      dl->AddConvexPolyFilled(p.data(), int(p.size()), imgui_color(color));
    } else {
      dl->AddPolyline(p.data(), int(p.size()), imgui_color(color), ImDrawFlags_None, width);
    }
  }
  Shape s = Shape::of(kind, color);
  s.points = points;
  s.width = width;
  s.filled = kind == Shape::Kind::FilledConvex;
  record(std::move(s), clip.clip());
}

void Painter::circle_stroke(Vec2 center, float radius, float width, Color32 color) const {
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  if (clip.visible()) {
    AtlasCopy copy(dl, *ctx_, true);
    dl->AddCircle(iv(center), radius, imgui_color(color), 0, width);
  }
  Shape s = Shape::of(Shape::Kind::Circle, color);
  s.points = {center};
  s.width = width;
  s.radius = radius;
  record(std::move(s), clip.clip());
}

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint) const {
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  if (clip.shows(rect)) {
    dl->AddImage(ImTextureID(std::uintptr_t(texture)), iv(rect.min), iv(rect.max), iv(uv.min), iv(uv.max),
                 imgui_color(tint));
  }
  Shape s = Shape::of(Shape::Kind::Image, tint);
  s.rect = rect;
  s.texture = texture;
  record(std::move(s), clip.clip());
}

void Painter::galley(Vec2 pos, const Galley& galley, std::optional<Color32> color) const {
  ImDrawList* dl = list_of(layer_);
  ClipScope clip(dl, clip_);
  for (const TextRun& run : galley.runs) {
    const Color32 c = color.value_or(run.format.color);
    const Rect box{pos + run.rect.min, pos + run.rect.max};
    if (clip.shows(box)) {
      auto [font, scale] = ctx_->imgui_font(run.format.font);
      const float size = font->FontSize * scale;
      // At its baked size (its pixels the atlas' own), on whole pixels, whatever the display's scale.
      AtlasCopy copy(dl, *ctx_, std::fabs(scale * ctx_->inner().baked_zoom - 1.0f) < 1e-4f);
      const ImU32 col = imgui_color(c);
      const auto [px, py] = pixel_scale();
      float x = box.min.x;
      const float y = std::round(box.min.y * py) / py;
      std::size_t i = 0;
      // Glyphs past the clip's right edge are not drawn (a long text cut at its column).
      const float right = clip.clip().max.x;
      while (i < run.text.size() && x < right) {
        auto cp = base::utf8::next(run.text, i);
        if (!cp) break;
        const ImWchar w = *cp <= 0xFFFF ? ImWchar(*cp) : ImWchar(0xFFFD);
        const float advance = font->GetCharAdvance(w) * scale + run.format.extra_letter_spacing;
        if (x + advance + size > clip.clip().min.x) glyph(dl, *font, scale, ImVec2(std::round(x * px) / px, y), col, w);
        x += advance;
      }
      if (run.format.underline) {
        dl->AddLine(ImVec2(box.min.x, box.max.y - 1), ImVec2(box.max.x, box.max.y - 1), col, 1);
      }
    }
    if (ctx_->recording()) {
      Shape s = Shape::of(Shape::Kind::Text, c);
      s.rect = box;
      s.text = run.text;
      s.font = run.format.font;
      record(std::move(s), clip.clip());
    }
  }
}

Vec2 Painter::text(Vec2 pos, std::string_view text, const FontId& font, Color32 color) const {
  Galley g = ctx_->layout(LayoutJob::single(std::string(text), font, color));
  galley(pos, g);
  return g.size;
}

}  // namespace tovik_window
