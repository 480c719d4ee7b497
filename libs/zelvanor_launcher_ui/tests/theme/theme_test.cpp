/*
 * Checks the light and dark palettes, the styles made from them, the scroll bar colours, the baked
 * fonts and the contrast of the app inks. Tests that need a style or a font atlas make their own
 * Context and call apply or install_fonts on it before reading anything back, so no setup carries
 * over from one test to the next. LIGHT and DARK are shared constants, and looping over both holds
 * the two themes to the same rules. The contrast test does its own luminance arithmetic instead of
 * asking the theme code for it.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tovik_window/ui.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_ui/sheet.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::theme {
namespace {
using tovik_window::Context;
using tovik_window::TextStyle;
using tovik_window::Theme;

// The four translucent slots are the palette's text colour at an alpha: c × a / 255, rounded.
TEST(Palette, TranslucentSlotsAreTheTextColourAtTheirAlpha) {
  struct Slot {
    // A pointer to member lets one table row name the same slot in both palettes.
    Color32 Palette::*field;
    std::uint8_t light_alpha, dark_alpha;
  };
  const Slot slots[] = {{&Palette::text_muted, 158, 153}, {&Palette::text_faint, 107, 97},
                        {&Palette::line, 41, 38},         {&Palette::line_strong, 102, 102}};
  for (const Palette* p : {&LIGHT, &DARK}) {
    for (const Slot& s : slots) {
      std::uint8_t a = p->dark ? s.dark_alpha : s.light_alpha;
      Color32 c = p->*s.field;
      // As an example of the rounding rule, a text channel of 200 at alpha 153 is stored as 200 ×
      // 153 / 255 = 120.
      EXPECT_EQ(c, Color32::unmultiplied(p->text.r, p->text.g, p->text.b, a)) << int(a);
      // A channel multiplied by its alpha can't exceed that alpha, so a colour stored without the
      // multiplication is likely to fail here.
      EXPECT_LE(c.r, c.a);
    }
  }
  EXPECT_EQ(LIGHT.bg, Color32::hex(0xF2F1EE));
  EXPECT_EQ(DARK.bg, Color32::hex(0x121316));
  EXPECT_EQ(DARK.on_inverse, Color32::hex(0x0B0B0C));
  EXPECT_FALSE(LIGHT.dark);
  EXPECT_TRUE(DARK.dark);
}

TEST(Theme, VisualsMapThePaletteOntoTheWidgetStates) {
  for (const Palette* p : {&LIGHT, &DARK}) {
    auto v = visuals(*p);
    EXPECT_EQ(v.dark_mode, p->dark);
    EXPECT_EQ(v.text_color(), p->text);
    EXPECT_EQ(v.window_fill, p->bg);
    EXPECT_EQ(v.extreme_bg_color, p->bg_alt);
    EXPECT_EQ(v.hyperlink_color, p->accent_text);
    EXPECT_EQ(v.window_stroke, (tovik_window::Stroke{1, p->line_strong}));
    EXPECT_EQ(v.window_rounding, 0);
    // The shadow is black, so its channels are 0 at every strength and only the alpha differs: 140
    // of 255 is about 55% on dark, 36 about 14% on light.
    EXPECT_EQ(v.popup_shadow.color, Color32::premultiplied(0, 0, 0, p->dark ? 140 : 36));
    EXPECT_EQ(v.popup_shadow.offset, (tovik_window::Vec2{0, 8}));
    EXPECT_EQ(v.widgets.noninteractive.fg_stroke.color, p->text_muted);
    EXPECT_EQ(v.widgets.inactive.bg_stroke.color, p->line);
    EXPECT_EQ(v.widgets.inactive.fg_stroke.color, p->text);
    // Hovered, pressed and open widgets share one look. Zero expansion also means that a widget
    // does not grow under the pointer and shift against its neighbours' lines.
    for (const auto* s : {&v.widgets.hovered, &v.widgets.active, &v.widgets.open}) {
      EXPECT_EQ(s->bg_fill, p->bg_alt);
      EXPECT_EQ(s->weak_bg_fill, p->bg_alt);
      EXPECT_EQ(s->bg_stroke.color, p->line_strong);
      EXPECT_EQ(s->fg_stroke.color, p->text_strong);
      EXPECT_EQ(s->rounding, 0);
      EXPECT_EQ(s->expansion, 0);
    }
  }
}

TEST(Theme, ApplySetsBothStylesTheTextStylesAndThePreference) {
  Context ctx;
  apply(ctx, ThemeChoice::System);
  EXPECT_EQ(ctx.theme(), Theme::Dark);  // the system reports nothing
  // Addresses are compared, so palette must return the shared constant itself and not a copy.
  EXPECT_EQ(&palette(ctx), &DARK);
  // One apply call fills the styles of both themes, including the one not in use, so a later
  // change of theme finds its style ready.
  for (Theme t : {Theme::Dark, Theme::Light}) {
    const auto& s = ctx.style_of(t);
    EXPECT_EQ(s.visuals, visuals(t == Theme::Dark ? DARK : LIGHT));
    EXPECT_EQ(s.font(TextStyle::Small), (tovik_window::FontId{12, "proportional"}));
    EXPECT_EQ(s.font(TextStyle::Body), (tovik_window::FontId{14, "proportional"}));
    EXPECT_EQ(s.font(TextStyle::Monospace), (tovik_window::FontId{13, "monospace"}));
    EXPECT_EQ(s.font(TextStyle::Button), (tovik_window::FontId{13.5f, "medium"}));
    EXPECT_EQ(s.font(TextStyle::Heading), (tovik_window::FontId{24, "display"}));
    // The count shows that the five styles above are the whole set, with no default entry left
    // beside them.
    EXPECT_EQ(s.text_styles.size(), 5u);
    EXPECT_EQ(s.spacing.item_spacing, (tovik_window::Vec2{8, 6}));
    EXPECT_EQ(s.spacing.button_padding, (tovik_window::Vec2{12, 6}));
    EXPECT_EQ(s.spacing.interact_size.y, 34);
    EXPECT_EQ(s.spacing.menu_margin, tovik_window::Margin::same(4));
    EXPECT_EQ(s.spacing.icon_spacing, 10);
  }
  // This is a copy taken while System stands for dark; choosing Dark explicitly after Light must
  // give an equal style.
  auto dark_style = ctx.style();
  apply(ctx, ThemeChoice::Light);
  EXPECT_EQ(ctx.theme(), Theme::Light);
  EXPECT_EQ(&palette(ctx), &LIGHT);
  apply(ctx, ThemeChoice::Dark);
  EXPECT_EQ(ctx.style(), dark_style);  // back exactly
}

TEST(Theme, AccentScrollColoursOnlyTheScrollBarsAndGivesTheOldVisualsBack) {
  Context ctx;
  apply(ctx, ThemeChoice::Dark);
  // A Ui exists only inside a running frame, so the checks are made within the callback.
  ctx.run(tovik_window::no_window(), [](Context& c) {
    c.central_panel([&c](tovik_window::Ui& ui) {
      for (const Palette* p : {&DARK, &LIGHT}) {
        // The child region covers the same rectangle under its own id, so a change to its visuals
        // can be told apart from a change to the outer region.
        tovik_window::Ui body(ui.ctx(), ui.max_rect(), ui.id().with("body"));
        auto before = body.visuals();
        auto saved = sheet::accent_scroll(body, p->bg, p->dark, p->accent);
        EXPECT_EQ(saved, before);
        EXPECT_EQ(body.visuals().extreme_bg_color, p->dark ? Color32::hex(0x152237) : Color32::hex(0xDEE5F0));
        // The resting handle has alpha 0xCC, 204 / 255 or 80%, with the channels already
        // multiplied by it: blue 0xCC equals the alpha and so stands for full blue. The same value
        // is expected for both palettes.
        EXPECT_EQ(body.visuals().widgets.inactive.bg_fill, Color32::premultiplied(0x24, 0x67, 0xCC, 0xCC));
        EXPECT_EQ(body.visuals().widgets.hovered.bg_fill, p->accent);
        EXPECT_FALSE(body.style().spacing.scroll.floating);
        EXPECT_EQ(body.style().spacing.scroll.bar_width, 10);
        // The saved value holds visuals only. The bar's width and floating flag sit in the style's
        // spacing, so they are not among what it gives back.
        body.set_visuals(saved);
        EXPECT_EQ(body.visuals().widgets.inactive.bg_fill, before.widgets.inactive.bg_fill);
        EXPECT_EQ(ui.visuals(), c.style().visuals);  // the outer region never changed
      }
    });
  });
}

TEST(Fonts, InstallBakesOnlyTheStyleSizesWithFallbacks) {
  Context ctx;
  install_fonts(ctx);
  const auto& defs = ctx.fonts();
  // The order is the search order: a glyph missing from the first face is looked for in the next,
  // and the default face comes last.
  EXPECT_EQ(defs.families.at("display"), (std::vector<std::string>{"Archivo-Display", "Inter-SemiBold", "default"}));
  EXPECT_EQ(defs.families.at("proportional"), (std::vector<std::string>{"Inter", "default"}));
  EXPECT_EQ(defs.families.at("mono-bold"), (std::vector<std::string>{"GeistMono-Bold", "default"}));
  EXPECT_EQ(defs.families.size(), 7u);
  EXPECT_EQ(ctx.baked_font_count(), 8);
  // Archivo has no Cyrillic: the display font still draws Russian through the Inter fallback.
  auto [display, scale] = ctx.imgui_font({24, "display"});
  EXPECT_FLOAT_EQ(scale, 1);
  EXPECT_NE(display->FindGlyphNoFallback(0x0416), nullptr);  // Ж
  EXPECT_NE(display->FindGlyphNoFallback(0x00DF), nullptr);  // ß
  auto [mono, mscale] = ctx.imgui_font({10, "mono"});
  // Size 10 is not baked for this family: the look-up hands out the font baked at 11 with a scale
  // of 10 / 11, about 0.91, which the caller has to apply when drawing.
  EXPECT_FLOAT_EQ(mscale, 10.0f / 11);
  EXPECT_NE(mono->FindGlyphNoFallback(0x2197), nullptr);  // ↗ of link labels

  // Installing again on the same context replaces the definitions, so this also shows that German
  // adds no CJK face.
  install_fonts(ctx, i18n::lang::Lang::from_code("de"));  // no CJK face for other scripts
  EXPECT_EQ(ctx.fonts().faces.count("CJK"), 0u);
}

TEST(Fonts, AChineseInterfaceAppendsTheSystemFaceToEveryFamily) {
  // The face comes from the system and not from the program, so the test can only run where this
  // file is installed.
  if (!std::filesystem::exists("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc")) GTEST_SKIP() << "no Chinese font";
  Context ctx;
  install_fonts(ctx, i18n::lang::Lang::from_code("zh-CN"));
  ASSERT_EQ(ctx.fonts().faces.count("CJK"), 1u);
  // The CJK face has to be last, so that Latin letters keep coming from the interface's own faces.
  for (const auto& [name, family] : ctx.fonts().families) EXPECT_EQ(family.back(), "CJK") << name;
  auto [body, scale] = ctx.imgui_font({14, "proportional"});
  EXPECT_NE(body->FindGlyphNoFallback(0x4E2D), nullptr);  // 中
  EXPECT_NE(body->FindGlyphNoFallback('A'), nullptr);
  // The same shared face for the next call.
  EXPECT_EQ(cjk_font(i18n::lang::Lang::from_code("zh-CN")->info()), cjk_font(i18n::lang::Lang::from_code("zh-CN")->info()));
}

// A Japanese interface whose text also asked for Chinese and Korean: each face follows the one
// before in every family, so simplified Chinese ideographs and Hangul are drawn, not "?".
TEST(Fonts, FacesTextAskedForFollowTheLanguagesFace) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc") ||
      !std::filesystem::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) {
    GTEST_SKIP() << "no Chinese and Japanese fonts";
  }
  Context ctx;
  // Japanese is listed last here although it is the interface language. It must still come first
  // in the result, and the repeat must not add a second copy.
  const std::vector<cjk_font::Script> text{cjk_font::Script::Chinese, cjk_font::Script::Korean, cjk_font::Script::Japanese};
  install_fonts(ctx, i18n::lang::Lang::from_code("ja"), text);
  for (const auto& [name, family] : ctx.fonts().families) {
    // Without three entries, end() - 3 below would point before the start of the vector.
    ASSERT_GE(family.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(family.end() - 3, family.end()),
              (std::vector<std::string>{"CJK", "CJK Chinese", "CJK Korean"})) << name << ": the Japanese face once";
  }
  auto [body, scale] = ctx.imgui_font({14, "proportional"});
  EXPECT_NE(body->FindGlyphNoFallback(0x30A2), nullptr);  // ア
  EXPECT_NE(body->FindGlyphNoFallback(0x8FD9), nullptr);  // 这, simplified only
  EXPECT_NE(body->FindGlyphNoFallback(0xD55C), nullptr);  // 한
  // U+D7A3 is the last of the precomposed Hangul syllables; the atlas holds a selection of them,
  // which keeps its size down.
  EXPECT_EQ(body->FindGlyphNoFallback(0xD7A3), nullptr) << "a rare syllable is left out of the atlas";
  EXPECT_NE(body->FindGlyphNoFallback('A'), nullptr);
}

// The embedded instances' metrics, so a changed package or instancing step shows here.
TEST(Fonts, EmbeddedFaceMetrics) {
  struct Case {
    std::string_view face;
    float ascent, height;
  };
  // The values are fractions of the font size: Inter at 14 points has an ascent of 0.96875 × 14 =
  // 13.5625 and a line height of about 16.94.
  const Case cases[] = {
      {"Inter", 0.96875f, 1.2099609375f},          {"Inter-Medium", 0.96875f, 1.2099609375f},
      {"Inter-SemiBold", 0.96875f, 1.2099609375f}, {"Archivo-Display", 0.878f, 1.088f},
      {"GeistMono", 1.005f, 1.3f},                 {"GeistMono-Bold", 1.005f, 1.3f},
  };
  for (const Case& c : cases) {
    auto m = cjk_font::face_metrics(embedded_font(c.face), 0);
    EXPECT_NEAR(m.first, c.ascent, 1e-6) << c.face;
    EXPECT_NEAR(m.second, c.height, 1e-6) << c.face;
  }
}

}  // namespace
}  // namespace zelvanor_launcher_ui::theme

namespace zelvanor_launcher_ui::theme {
namespace {

// WCAG relative luminance of an opaque colour.
double luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Undoes the sRGB curve for one channel. Dark values lie on its straight part: 10 / 255 = 0.0392
  // is divided by 12.92, while 11 / 255 = 0.0431 already takes the power branch.
  const auto lin = [](std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so black gives 0 and white 1; green counts most because the eye is
  // most sensitive to it.
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
// Sorting the two makes the order of the arguments irrelevant, and 0.05 keeps the divisor above
// zero. White on black gives 1.05 / 0.05 = 21, the largest ratio possible.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// An app's ink is its text colour: it must read on both backgrounds of the theme it is for, which
// the brand colours alone do not (Orvo's blue on the dark background is about 2:1).
TEST(AppInk, EachThemesInkReadsOnThatThemesBackgrounds) {
  // The loop runs over the whole catalog, so an app added later is held to the same limit.
  for (const auto& app : zelvanor_launcher_core::catalog::TovikApp::all()) {
    for (const Palette* p : {&LIGHT, &DARK}) {
      const auto& ink = app.ink.in(p->dark);
      for (const Color32 bg : {p->bg, p->bg_alt}) {
        const double c = contrast(luminance(ink.r, ink.g, ink.b), luminance(bg.r, bg.g, bg.b));
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(c, 4.5) << app.id << (p->dark ? " dark" : " light");
      }
    }
  }
}

}  // namespace
}  // namespace zelvanor_launcher_ui::theme
