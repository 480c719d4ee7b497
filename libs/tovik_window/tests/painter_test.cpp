#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"
#include "screen.hpp"

namespace tovik_window {
namespace {

// One recorded pass; `after` reads ImGui's draw data of it while its context is current.
void pass(Context& ctx, const std::function<void(Ui&)>& body, const std::function<void(ImDrawData&)>& after = {}) {
  ctx.set_recording(true);
  ctx.run(screen(), [&](Context& c) { c.central_panel(body); });
  if (!after) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx.imgui());
  after(*ImGui::GetDrawData());
  ImGui::SetCurrentContext(previous);
}

bool has_command_clipped_to(const ImDrawData& data, Rect clip) {
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
      if (cmd.ElemCount > 0 && cmd.ClipRect.x == clip.min.x && cmd.ClipRect.y == clip.min.y &&
          cmd.ClipRect.z == clip.max.x && cmd.ClipRect.w == clip.max.y) {
        return true;
      }
    }
  }
  return false;
}

TEST(Painter, DrawsUnderItsClipWithinItsRegionAndRecordsIt) {
  Context ctx;
  const Rect child{{50, 40}, {150, 90}};
  pass(
      ctx,
      [&](Ui& ui) {
        ui.painter().rect_filled({{0, 0}, {20, 20}}, Color32::white());
        ui.child(child, [](Ui& inner) {
          // Reaches out of the child on every side.
          inner.painter().rect_filled({{0, 0}, {400, 300}}, Color32::black());
          inner.painter().with_clip({{100, 0}, {400, 300}}).text({90, 50}, "cut", FontId{}, Color32::white());
          // Nothing of it is visible: nothing drawn, still recorded.
          inner.painter().with_clip({{300, 300}, {310, 310}}).line({0, 0}, {9, 9}, 1, Color32::white());
        });
      },
      [&](ImDrawData& data) {
        EXPECT_TRUE(has_command_clipped_to(data, child));
        EXPECT_TRUE(has_command_clipped_to(data, {{100, 40}, {150, 90}}));
      });
  const auto& shapes = ctx.shapes();
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].clip, (Rect{{0, 0}, {400, 300}}));
  EXPECT_EQ(shapes[1].clip, child);
  EXPECT_EQ(shapes[1].rect, (Rect{{0, 0}, {400, 300}}));  // the shape as asked, the clip beside it
  EXPECT_EQ(shapes[2].kind, Shape::Kind::Text);
  EXPECT_EQ(shapes[2].clip, (Rect{{100, 40}, {150, 90}}));
  EXPECT_EQ(shapes[3].kind, Shape::Kind::Line);
  EXPECT_FALSE(shapes[3].clip.min.x < shapes[3].clip.max.x);
}

TEST(Painter, GlyphsOutsideTheClipAreLeftOut) {
  const std::string text(60, 'W');
  auto vertices = [&](Rect clip) {
    Context ctx;
    int count = 0;
    pass(
        ctx, [&](Ui& ui) { ui.painter().with_clip(clip).text({0, 0}, text, FontId{}, Color32::white()); },
        [&](ImDrawData& data) { count = data.TotalVtxCount; });
    return count;
  };
  const int whole = vertices({{0, 0}, {400, 300}});
  const int cut = vertices({{0, 0}, {40, 300}});
  EXPECT_GT(cut, 0);
  EXPECT_LT(cut, whole / 4);
}

TEST(Painter, ForegroundLayerDrawsInFrontOfEveryWindow) {
  Context ctx;
  pass(
      ctx,
      [&](Ui& ui) {
        Painter::foreground(ui.ctx()).rect_filled({{10, 10}, {30, 30}}, Color32::white(), 4);
        ui.painter().rect_filled({{0, 0}, {40, 40}}, Color32::black());
      },
      [&](ImDrawData& data) {
        // The foreground list comes after every window's, so its vertices are drawn last.
        ASSERT_GE(data.CmdListsCount, 2);
        const ImDrawList* last = data.CmdLists[data.CmdListsCount - 1];
        ASSERT_GT(last->VtxBuffer.Size, 4);  // rounded: more than a quad
        EXPECT_EQ(last->VtxBuffer[0].col, IM_COL32_WHITE);
      });
  ASSERT_EQ(ctx.shapes().size(), 2u);
  EXPECT_EQ(ctx.shapes()[0].layer, Layer::Foreground);
  EXPECT_EQ(ctx.shapes()[0].rounding, 4);
  EXPECT_EQ(ctx.shapes()[1].layer, Layer::Region);
}

TEST(Painter, ShadowFadesOutOverItsBlurAroundTheMovedBox) {
  Context ctx;
  const Rect box{{100, 100}, {200, 150}};
  const Shadow shadow{{0, 6}, 16, 2, Color32::premultiplied(0, 0, 0, 120)};
  pass(ctx, [&](Ui& ui) { ui.painter().shadow(box, shadow, 8); });
  const auto& shapes = ctx.shapes();
  ASSERT_FALSE(shapes.empty());
  // Outermost first, reaching exactly the shadow's extent; the innermost covers the moved box.
  const Rect extent = shadow_extent(box, shadow);
  EXPECT_EQ(extent, (Rect{{90, 96}, {210, 166}}));
  EXPECT_EQ(shapes.front().rect, extent);
  const Rect moved{box.min + shadow.offset, box.max + shadow.offset};
  EXPECT_EQ(shapes.back().rect.intersect(moved), moved);
  int alpha = 0;
  float last_rounding = 1e9f;
  for (const Shape& s : shapes) {
    alpha += s.color.a;
    EXPECT_GT(s.rounding, 8);
    EXPECT_LT(s.rounding, last_rounding);  // corners follow the growing box
    last_rounding = s.rounding;
  }
  EXPECT_NEAR(alpha, 120, int(shapes.size()));  // where every layer overlaps: the shadow's alpha
}

TEST(Painter, AClipThatBeginsInsideAPixelIsPushedOutToWholePixels) {
  Context ctx;
  pass(
      ctx,
      [](Ui& ui) {
        ui.child(Rect{{10.5f, 20.25f}, {50, 60.5f}}, [](Ui& inner) { inner.painter().rect_stroke(inner.max_rect(), 1, Color32::white()); });
      },
      [](ImDrawData& data) { EXPECT_TRUE(has_command_clipped_to(data, Rect{{10, 20}, {50, 61}})); });
  // What a test reads is still the region's own clip.
  const Shape* stroke = nullptr;
  for (const Shape& s : ctx.shapes()) {
    if (s.kind == Shape::Kind::StrokeRect) stroke = &s;
  }
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->clip, (Rect{{10.5f, 20.25f}, {50, 60.5f}}));
}

// A display at 150 % or 200 % (the window's pixels a point): the text keeps its size in points,
// its fonts are baked at the pixels it covers (crisp, not a small bake stretched) and it is moved
// by whole pixels from where it was asked; a change of scale (a monitor of another scale) bakes
// the fonts again.
TEST(Painter, TextOnAScaledDisplayIsBakedForItsPixelsAndPlacedOnWholePixels) {
  for (const float ppp : {1.0f, 1.5f, 2.0f}) {
    Context ctx;
    RawInput in = screen();
    in.pixels_per_point = ppp;
    float size = 0, baked = 0;
    auto frame = [&](Vec2 at) {
      return [&, at](Context& c) {
        c.central_panel([&](Ui& ui) {
          auto [font, scale] = c.imgui_font(FontId{13});
          size = font->FontSize * scale;
          baked = font->FontSize;
          ui.painter().text(at, "Search apps", FontId{13}, Color32::white());
        });
      };
    };
    auto vertices = [&](Vec2 at) {
      ctx.run(in, frame(at));
      std::vector<ImVec2> out;
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(ctx.imgui());
      const ImDrawData& data = *ImGui::GetDrawData();
      for (int i = 0; i < data.CmdListsCount; ++i) {
        for (const ImDrawVert& v : data.CmdLists[i]->VtxBuffer) out.push_back(v.pos);
      }
      ImGui::SetCurrentContext(previous);
      return out;
    };
    const std::vector<ImVec2> origin = vertices({0, 0});
    EXPECT_FLOAT_EQ(size, 13) << ppp;
    EXPECT_FLOAT_EQ(baked, 13 * ppp) << ppp;
    const std::vector<ImVec2> moved = vertices({11.3f, 21.2f});
    EXPECT_FALSE(ctx.font_frame()) << ppp;
    ASSERT_EQ(moved.size(), origin.size()) << ppp;
    for (std::size_t i = 0; i < moved.size(); ++i) {
      const float dx = (moved[i].x - origin[i].x) * ppp, dy = (moved[i].y - origin[i].y) * ppp;
      EXPECT_NEAR(dx, std::round(dx), 1e-3) << ppp;
      EXPECT_NEAR(dy, std::round(dy), 1e-3) << ppp;
    }
    in.pixels_per_point = ppp + 0.25f;
    ctx.run(in, frame({0, 0}));
    EXPECT_TRUE(ctx.font_frame()) << ppp;
    EXPECT_FLOAT_EQ(baked, 13 * (ppp + 0.25f)) << ppp;
  }
}

}  // namespace
}  // namespace tovik_window
