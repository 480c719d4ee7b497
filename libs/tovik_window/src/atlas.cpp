/*
 * Turns font definitions into an ImGui atlas and carries a built atlas in and out of plain data.
 * plan() lists the fonts, build() rasterizes them with FreeType, extract() copies the result out
 * and restore() fills another atlas from it; bake() chains the first three on an atlas of its own.
 * The order of the plan is kept throughout, one ImFont per entry, so an index into the plan is
 * also an index into atlas.Fonts.
 */
#include "atlas.hpp"

#include "korean_glyphs.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tovik_window::atlas {
namespace {

// ImGui keeps the pointer to the ranges and not a copy, so they must live until the atlas is
// built; hence the static table. Each pair is a first and last code point, and a zero ends the
// list.
const ImWchar* ranges_for(GlyphSet set, ImFontAtlas& atlas) {
  static const ImWchar interface_ranges[] = {
      0x0020, 0x017F,  // Basic Latin, Latin-1, Latin Extended-A
      0x0400, 0x045F,  // Cyrillic
      0x1E9E, 0x1E9E,  // capital sharp s
      0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
      0x2030, 0x203A,  // per mille, primes, angle quotes
      0x20AC, 0x20AC,  // euro
      0x2190, 0x2199,  // arrows
      0x2212, 0x2212,  // minus
      0xFFFD, 0xFFFD,  // replacement character
      0,
  };
  switch (set) {
    case GlyphSet::Interface: return interface_ranges;
    case GlyphSet::ChineseCommon: return atlas.GetGlyphRangesChineseSimplifiedCommon();
    case GlyphSet::Japanese: return atlas.GetGlyphRangesJapanese();
    case GlyphSet::Korean: return korean_ranges();
  }
  return interface_ranges;
}

bool same_face(const FontData& a, const FontData& b) {
  // Compares the address of the bytes, not their content: equal bytes at two addresses count as
  // different faces, which at worst costs another bake.
  return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size() && a.owner == b.owner &&
         a.index == b.index && a.y_offset_factor == b.y_offset_factor && a.glyphs == b.glyphs && a.builtin == b.builtin;
}

}  // namespace

std::vector<Planned> plan(const FontDefinitions& fonts) {
  std::vector<Planned> out;
  for (const auto& [family, faces] : fonts.families) {
    // The braces make one element of value 13; parentheses would make thirteen zeros.
    std::vector<float> sizes{13};
    if (auto s = fonts.sizes.find(family); s != fonts.sizes.end() && !s->second.empty()) sizes = s->second;
    for (float size : sizes) {
      Planned p{family, size, {}};
      for (const std::string& face : faces) {
        auto it = fonts.faces.find(face);
        // A name without a face, or a face without bytes that is not built in, is passed over, and
        // the next usable face becomes the base of the merge.
        if (it == fonts.faces.end() || (!it->second.builtin && it->second.bytes.empty())) continue;
        p.faces.emplace_back(face, it->second);
      }
      if (!p.faces.empty()) out.push_back(std::move(p));
    }
  }
  return out;
}

bool same(const std::vector<Planned>& a, const std::vector<Planned>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Order counts at both levels: the same faces in another order merge into a different font.
    if (a[i].family != b[i].family || a[i].size != b[i].size || a[i].faces.size() != b[i].faces.size()) return false;
    for (std::size_t f = 0; f < a[i].faces.size(); ++f) {
      if (a[i].faces[f].first != b[i].faces[f].first || !same_face(a[i].faces[f].second, b[i].faces[f].second)) return false;
    }
  }
  return true;
}

bool build(const std::vector<Planned>& plan, float zoom, ImFontAtlas& atlas) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  if (plan.empty()) return false;
  // Baked at their size in pixels, so zoomed text stays sharp.
  for (const Planned& p : plan) {
    bool first = true;
    for (const auto& [name, data] : p.faces) {
      ImFontConfig cfg;
      // The first face opens a new ImFont and the rest merge into it. ImGui keeps the glyph
      // already there, so an earlier face wins where two have the same character.
      cfg.MergeMode = !first;
      cfg.FontNo = data.index;
      cfg.SizePixels = p.size * zoom;
      // Rounded to whole pixels so that glyphs stay on the pixel grid: a factor of 0.1 at size 13
      // and zoom 2 gives 2.6, so 3 pixels.
      cfg.GlyphOffset = ImVec2(0, std::round(data.y_offset_factor * p.size * zoom));
      cfg.OversampleH = cfg.OversampleV = 1;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", name.c_str(), double(p.size));
      if (data.builtin) {
        atlas.AddFontDefault(&cfg);
      } else {
        // The atlas copies the bytes for the build; they are dropped again once it is uploaded.
        cfg.FontDataOwnedByAtlas = false;
        // The cast only suits ImGui's parameter type. With ownership refused above, the atlas
        // works on its own copy and does not free these bytes.
        atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.bytes.data()), int(data.bytes.size()), p.size * zoom,
                                   &cfg, ranges_for(data.glyphs, atlas));
      }
      first = false;
    }
  }
  // Callers pair plan entry i with atlas.Fonts[i], so a count that differs from the plan is a
  // failure too.
  return atlas.Build() && atlas.Fonts.Size == int(plan.size());
}

std::optional<Baked> extract(const ImFontAtlas& atlas) {
  if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexPixelsUseColors || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) {
    return std::nullopt;
  }
  Baked out;
  out.width = atlas.TexWidth;
  out.height = atlas.TexHeight;
  out.alpha.assign(atlas.TexPixelsAlpha8, atlas.TexPixelsAlpha8 + std::size_t(atlas.TexWidth) * std::size_t(atlas.TexHeight));
  out.white_uv = {atlas.TexUvWhitePixel.x, atlas.TexUvWhitePixel.y};
  for (const ImVec4& uv : atlas.TexUvLines) out.line_uvs.push_back({uv.x, uv.y, uv.z, uv.w});
  for (const ImFont* font : atlas.Fonts) {
    Font f;
    f.font_size = font->FontSize;
    f.ascent = font->Ascent;
    f.descent = font->Descent;
    f.fallback_char = font->FallbackChar;
    f.ellipsis_char = font->EllipsisChar;
    f.dot_char = font->DotChar;
    f.metrics_total_surface = font->MetricsTotalSurface;
    for (const ImFontGlyph& g : font->Glyphs) {
      f.glyphs.push_back({g.Codepoint, g.Visible != 0, g.Colored != 0, g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0,
                          g.U1, g.V1});
    }
    out.fonts.push_back(std::move(f));
  }
  return out;
}

bool restore(const Baked& baked, ImFontAtlas& atlas) {
  atlas.Clear();
  constexpr std::size_t lines = IM_ARRAYSIZE(atlas.TexUvLines);
  if (baked.line_uvs.size() != lines || baked.fonts.empty() || baked.width <= 0 || baked.height <= 0 ||
      baked.alpha.size() != std::size_t(baked.width) * std::size_t(baked.height)) {
    return false;
  }
  // All checks come before the first write, so a refused bake leaves the atlas merely cleared.
  // ImGui's lookup table asserts fewer than 0xFFFF glyphs and is indexed by code point, which is
  // what these two limits keep.
  for (const Font& f : baked.fonts) {
    if (f.glyphs.empty() || f.glyphs.size() >= 0xFFFF) return false;
    for (const Glyph& g : f.glyphs) {
      if (g.codepoint > IM_UNICODE_CODEPOINT_MAX) return false;
    }
  }
  atlas.TexWidth = baked.width;
  atlas.TexHeight = baked.height;
  atlas.TexUvScale = ImVec2(1.0f / float(baked.width), 1.0f / float(baked.height));
  atlas.TexUvWhitePixel = ImVec2(baked.white_uv[0], baked.white_uv[1]);
  for (std::size_t i = 0; i < lines; ++i) {
    const auto& uv = baked.line_uvs[i];
    atlas.TexUvLines[i] = ImVec4(uv[0], uv[1], uv[2], uv[3]);
  }
  atlas.TexPixelsUseColors = false;
  // Taken from ImGui's allocator, as the fonts below are, because the atlas later frees both
  // itself.
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(baked.alpha.size()));
  std::memcpy(atlas.TexPixelsAlpha8, baked.alpha.data(), baked.alpha.size());
  for (const Font& f : baked.fonts) {
    ImFont* font = IM_NEW(ImFont);
    font->ContainerAtlas = &atlas;
    font->FontSize = f.font_size;
    font->Ascent = f.ascent;
    font->Descent = f.descent;
    font->FallbackChar = f.fallback_char;
    font->EllipsisChar = f.ellipsis_char;
    font->DotChar = f.dot_char;
    font->MetricsTotalSurface = f.metrics_total_surface;
    font->Glyphs.resize(int(f.glyphs.size()));
    for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
      const Glyph& s = f.glyphs[i];
      ImFontGlyph& g = font->Glyphs[int(i)];
      g.Codepoint = s.codepoint;
      g.Visible = s.visible ? 1 : 0;
      g.Colored = s.colored ? 1 : 0;
      g.AdvanceX = s.advance_x;
      g.X0 = s.x0;
      g.Y0 = s.y0;
      g.X1 = s.x1;
      g.Y1 = s.y1;
      g.U0 = s.u0;
      g.V0 = s.v0;
      g.U1 = s.u1;
      g.V1 = s.v1;
    }
    // Derives the tables from code point to glyph and advance, which Baked does not carry. It
    // reads Glyphs, so it comes after they are filled.
    font->BuildLookupTable();
    atlas.Fonts.push_back(font);
  }
  // ImGui's IsBuilt() looks at this flag; without it the filled atlas would count as not yet
  // built.
  atlas.TexReady = true;
  return true;
}

std::optional<Prepared> bake(const FontDefinitions& fonts, float zoom) {
  Prepared out{plan(fonts), zoom, {}};
  // Lives for this call alone: extract() copies out all that is needed before the atlas and its
  // fonts are destroyed.
  ImFontAtlas own;
  if (!build(out.plan, zoom, own)) return std::nullopt;
  auto baked = extract(own);
  if (!baked) return std::nullopt;
  out.baked = std::move(*baked);
  return out;
}

}  // namespace tovik_window::atlas
