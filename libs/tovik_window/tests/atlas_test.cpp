/*
 * Checks that a font atlas baked ahead of time can stand in for one ImGui builds on the spot. Font
 * definitions go through atlas::plan, which lists the fonts to make, then to atlas::build or
 * atlas::bake, and atlas::restore turns the baked data back into an ImFontAtlas. Built and
 * restored atlases are compared down to their bytes, and restore is handed damaged data it has to
 * refuse. The last test gives baked fonts to a Context and looks at which font it then draws with.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

#include "atlas.hpp"
#include "context_inner.hpp"
#include "tovik_window/context.hpp"

namespace tovik_window {
namespace {

// The built-in face at two sizes in one family and one size in another.
FontDefinitions two_families() {
  // The plan lists the monospace entry first, so index 0 is monospace 11, index 1 proportional 13
  // and index 2 proportional 20. Tests below pick index 1 on that ground.
  FontDefinitions d = FontDefinitions::defaults();
  d.sizes[std::string(PROPORTIONAL)] = {13, 20};
  d.sizes[std::string(MONOSPACE)] = {11};
  return d;
}

// What drawing reads of an atlas: its pixels and texture coordinates, and each font's metrics,
// glyphs and lookup tables.
void expect_same_atlas(const ImFontAtlas& a, const ImFontAtlas& b) {
  // Sizes are asserted before each memcmp because the byte count comes from one side: going on
  // after a mismatch could read past the other side's buffer. A failed ASSERT leaves this helper,
  // not the test that called it.
  ASSERT_EQ(a.TexWidth, b.TexWidth);
  ASSERT_EQ(a.TexHeight, b.TexHeight);
  ASSERT_NE(a.TexPixelsAlpha8, nullptr);
  ASSERT_NE(b.TexPixelsAlpha8, nullptr);
  EXPECT_EQ(std::memcmp(a.TexPixelsAlpha8, b.TexPixelsAlpha8, std::size_t(a.TexWidth) * std::size_t(a.TexHeight)), 0);
  EXPECT_EQ(a.TexUvScale.x, b.TexUvScale.x);
  EXPECT_EQ(a.TexUvScale.y, b.TexUvScale.y);
  EXPECT_EQ(a.TexUvWhitePixel.x, b.TexUvWhitePixel.x);
  EXPECT_EQ(a.TexUvWhitePixel.y, b.TexUvWhitePixel.y);
  EXPECT_EQ(std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines), 0);
  ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
  for (int i = 0; i < a.Fonts.Size; ++i) {
    const ImFont& x = *a.Fonts[i];
    const ImFont& y = *b.Fonts[i];
    EXPECT_EQ(x.FontSize, y.FontSize);
    EXPECT_EQ(x.Ascent, y.Ascent);
    EXPECT_EQ(x.Descent, y.Descent);
    EXPECT_EQ(x.FallbackChar, y.FallbackChar);
    EXPECT_EQ(x.EllipsisChar, y.EllipsisChar);
    EXPECT_EQ(x.DotChar, y.DotChar);
    EXPECT_EQ(x.FallbackAdvanceX, y.FallbackAdvanceX);
    EXPECT_EQ(x.MetricsTotalSurface, y.MetricsTotalSurface);
    EXPECT_EQ(std::memcmp(x.Used4kPagesMap, y.Used4kPagesMap, sizeof x.Used4kPagesMap), 0);
    ASSERT_EQ(x.Glyphs.Size, y.Glyphs.Size);
    // Comparing bytes is stricter than comparing floats: a restored glyph has to match bit for
    // bit, with no tolerance for rounding.
    EXPECT_EQ(std::memcmp(x.Glyphs.Data, y.Glyphs.Data, sizeof(ImFontGlyph) * std::size_t(x.Glyphs.Size)), 0);
    ASSERT_EQ(x.IndexAdvanceX.Size, y.IndexAdvanceX.Size);
    EXPECT_EQ(std::memcmp(x.IndexAdvanceX.Data, y.IndexAdvanceX.Data, sizeof(float) * std::size_t(x.IndexAdvanceX.Size)), 0);
    ASSERT_EQ(x.IndexLookup.Size, y.IndexLookup.Size);
    EXPECT_EQ(std::memcmp(x.IndexLookup.Data, y.IndexLookup.Data, sizeof(ImWchar) * std::size_t(x.IndexLookup.Size)), 0);
    ASSERT_NE(y.FallbackGlyph, nullptr);
    // The fallback glyph is a pointer into each font's own glyph array, so the two addresses
    // differ and the code points are compared instead.
    EXPECT_EQ(x.FallbackGlyph->Codepoint, y.FallbackGlyph->Codepoint);
    // The back pointer has to name the atlas the font now lives in, not the one it was baked in.
    EXPECT_EQ(y.ContainerAtlas, &b);
  }
}

TEST(Atlas, AnAtlasBakedAheadIsTheOneABuildMakes) {
  // The second zoom gives fractional bake sizes: 13 points become 19.5 pixels.
  for (float zoom : {1.0f, 1.5f}) {
    SCOPED_TRACE(zoom);
    const FontDefinitions defs = two_families();
    auto prepared = atlas::bake(defs, zoom);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->zoom, zoom);
    ImFontAtlas built;
    ASSERT_TRUE(atlas::build(atlas::plan(defs), zoom, built));
    // The baked form is compared before it is restored, so a difference in baking shows apart from
    // one in restoring.
    EXPECT_EQ(atlas::extract(built), prepared->baked);
    ImFontAtlas restored;
    ASSERT_TRUE(atlas::restore(prepared->baked, restored));
    EXPECT_TRUE(restored.IsBuilt());
    expect_same_atlas(built, restored);
    // Lines and text measure the same in both.
    ImFont* a = built.Fonts[1];
    ImFont* b = restored.Fonts[1];
    const char* text = "Install Orvo\t1.2.0";
    // Font 1 is baked for 13 points but measured at 20, so its advances are scaled; both sides
    // start from the same numbers, hence exact equality.
    EXPECT_EQ(a->CalcTextSizeA(20, 1e9f, 0, text).x, b->CalcTextSizeA(20, 1e9f, 0, text).x);
  }
}

TEST(Atlas, PlansEveryFamilyAtEachSizeWithTheFacesThatDraw) {
  FontDefinitions d = two_families();
  d.faces["empty"] = FontData{};  // no bytes: nothing to draw with
  // One face has no bytes and the other is not defined, so this family adds nothing to the plan:
  // the three entries are one monospace size and two proportional ones.
  d.families["nothing"] = {"empty", "missing"};
  // The undefined face is skipped, not kept as a gap, so "default" moves up to position 0.
  d.families[std::string(MONOSPACE)] = {"missing", "default"};
  const auto plan = atlas::plan(d);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].family, MONOSPACE);
  EXPECT_EQ(plan[0].size, 11);
  ASSERT_EQ(plan[0].faces.size(), 1u);
  EXPECT_EQ(plan[0].faces[0].first, "default");
  EXPECT_EQ(plan[1].family, PROPORTIONAL);
  EXPECT_EQ(plan[1].size, 13);
  EXPECT_EQ(plan[2].size, 20);
}

TEST(Atlas, OnlyTheSameFacesSizesAndZoomBakeTheSameAtlas) {
  // Static storage lets the lambdas below name the array without capturing it, which they need to
  // convert to plain function pointers. Nothing is baked in this test, so the bytes need not form
  // a font.
  static const std::uint8_t bytes[] = {1, 2, 3, 4};
  FontDefinitions base = two_families();
  base.faces["file"] = FontData::from_static(bytes);
  base.families[std::string(PROPORTIONAL)].push_back("file");
  const auto plan = atlas::plan(base);
  EXPECT_TRUE(atlas::same(plan, atlas::plan(base)));
  struct Case {
    const char* what;
    void (*change)(FontDefinitions&);
  };
  // Each change touches a single input of the plan, so a case that fails names the input the
  // comparison overlooks.
  const Case cases[] = {
      {"another size", [](FontDefinitions& d) { d.sizes[std::string(PROPORTIONAL)] = {13, 21}; }},
      {"other bytes", [](FontDefinitions& d) { d.faces["file"].bytes = std::span(bytes).first(3); }},
      {"another face index", [](FontDefinitions& d) { d.faces["file"].index = 1; }},
      {"another offset", [](FontDefinitions& d) { d.faces["file"].y_offset_factor = 0.1f; }},
      {"other characters", [](FontDefinitions& d) { d.faces["file"].glyphs = GlyphSet::Japanese; }},
      {"faces in another order", [](FontDefinitions& d) { d.families[std::string(PROPORTIONAL)] = {"file", "default"}; }},
      {"one family fewer", [](FontDefinitions& d) { d.families.erase(std::string(MONOSPACE)); }},
  };
  for (const Case& c : cases) {
    FontDefinitions d = base;
    c.change(d);
    EXPECT_FALSE(atlas::same(plan, atlas::plan(d))) << c.what;
  }
}

TEST(Atlas, RestoreRefusesWhatThisImGuiCannotDraw) {
  auto prepared = atlas::bake(two_families(), 1);
  ASSERT_TRUE(prepared);
  struct Case {
    const char* what;
    void (*change)(atlas::Baked&);
  };
  // Each case damages one part of otherwise good data. 0x10000 is the first code point that no
  // longer fits a 16-bit ImWchar.
  const Case cases[] = {
      {"too few line strips", [](atlas::Baked& b) { b.line_uvs.pop_back(); }},
      {"pixels missing", [](atlas::Baked& b) { b.alpha.pop_back(); }},
      {"no fonts", [](atlas::Baked& b) { b.fonts.clear(); }},
      {"a font without glyphs", [](atlas::Baked& b) { b.fonts[0].glyphs.clear(); }},
      {"a character past 16 bits", [](atlas::Baked& b) { b.fonts[0].glyphs[0].codepoint = 0x10000; }},
  };
  for (const Case& c : cases) {
    atlas::Baked b = prepared->baked;
    c.change(b);
    ImFontAtlas a;
    EXPECT_FALSE(atlas::restore(b, a)) << c.what;
    // A refusal leaves no half-restored fonts behind, so the caller still has an empty atlas.
    EXPECT_EQ(a.Fonts.Size, 0) << c.what;
  }
}

// A context takes fonts baked ahead only when they are its fonts at its zoom, and only once.
TEST(Atlas, AContextTakesFontsBakedAheadWhenTheyAreItsOwn) {
  const FontDefinitions defs = two_families();
  FontDefinitions other = defs;
  // Only the monospace size differs, while the font asked for below is proportional: one differing
  // entry rules out the whole baked set.
  other.sizes[std::string(MONOSPACE)] = {12};
  struct Case {
    const char* what;
    const FontDefinitions* ahead;
    float zoom;
    bool taken;
  };
  const Case cases[] = {
      {"the same fonts", &defs, 1, true},
      {"other fonts", &other, 1, false},
      {"another zoom", &defs, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = atlas::bake(*c.ahead, c.zoom);
    ASSERT_TRUE(prepared);
    // Marked, so the font the context draws with tells where it came from.
    prepared->baked.fonts[1].ascent = 1234;
    Context ctx;
    ctx.set_fonts(defs);
    ctx.inner().prepared = std::move(prepared);
    // No pass has run; asking for a font is enough to make the context decide between the prepared
    // atlas and its own bake. Size 13 is among the baked sizes, so the scale is 1.
    const auto [font, scale] = ctx.imgui_font(FontId{13});
    EXPECT_EQ(font->Ascent == 1234, c.taken);
    EXPECT_EQ(scale, 1);
    // The count is 3 whether the fonts were taken or baked afresh, as the context's own
    // definitions list sizes 11, 13 and 20.
    EXPECT_EQ(ctx.baked_font_count(), 3);
    // Prepared fonts that do not match are dropped as well, not kept for a later try.
    EXPECT_FALSE(ctx.inner().prepared.has_value());
  }
}

}  // namespace
}  // namespace tovik_window
