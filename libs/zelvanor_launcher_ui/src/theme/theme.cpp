/*
 * Turns a colour palette into the window library's widget look and installs it for the dark and
 * the light theme together. Both styles are rebuilt from what the context already holds, and the
 * theme preference is set last. The palette lookup follows the context's current theme, so code
 * that paints by hand gets colours that match the installed style.
 */
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::theme {
using tovik_window::Stroke;
using tovik_window::Style;
using tovik_window::TextStyle;
using tovik_window::Theme;
using tovik_window::Visuals;
using tovik_window::WidgetVisuals;

const Palette& palette(const tovik_window::Context& ctx) { return ctx.theme() == Theme::Light ? LIGHT : DARK; }

Visuals visuals(const Palette& p) {
  Visuals v = p.dark ? Visuals::dark() : Visuals::light();
  v.override_text_color = p.text;
  v.text_edit_bg_color = p.bg_alt;
  v.faint_bg_color = p.bg_alt;
  v.extreme_bg_color = p.bg_alt;
  v.code_bg_color = p.bg_alt;
  v.warn_fg_color = p.warn;
  v.error_fg_color = p.bad;
  v.hyperlink_color = p.accent_text;
  v.selection_fill = p.accent;
  v.selection_stroke = {1, Color32::white()};
  v.window_fill = p.bg;
  v.panel_fill = p.bg;
  v.window_stroke = {1, p.line_strong};
  v.window_rounding = 0;
  v.menu_rounding = 0;
  tovik_window::Shadow shadow{{0, 8}, 24, 0, Color32::premultiplied(0, 0, 0, p.dark ? 0x8C : 0x24)};
  v.window_shadow = shadow;
  v.popup_shadow = shadow;
  // The fill is passed twice and both strokes are 1 wide in each state, so the states differ in
  // colour alone.
  auto state = [](Color32 fill, Color32 border, Color32 fg) {
    return WidgetVisuals{fill, fill, Stroke{1, border}, Stroke{1, fg}, 0, 0};
  };
  v.widgets.noninteractive = state(p.bg, p.line, p.text_muted);
  v.widgets.inactive = state(p.bg, p.line, p.text);
  v.widgets.hovered = state(p.bg_alt, p.line_strong, p.text_strong);
  v.widgets.active = state(p.bg_alt, p.line_strong, p.text_strong);
  v.widgets.open = state(p.bg_alt, p.line_strong, p.text_strong);
  return v;
}

namespace {

// Works on a copy of `base`, so spacing values not named here keep what they had. Values are
// assigned, not scaled, so applying the theme again does not make them grow.
Style themed(const Style& base, const Palette& p) {
  Style s = base;
  s.visuals = visuals(p);
  s.spacing.item_spacing = {8, 6};
  s.spacing.button_padding = {12, 6};
  s.spacing.interact_size.y = 34;
  s.spacing.window_margin = tovik_window::Margin::same(4);
  s.spacing.menu_margin = tovik_window::Margin::same(4);
  s.spacing.icon_spacing = 10;
  // Replaces the whole set of text styles. The sizes match those `baked_sizes` lists for each
  // family, such as 13.5 for MEDIUM; a size changed only here would be drawn scaled from a baked
  // one.
  s.text_styles = {
      {TextStyle::Small, {12, std::string(tovik_window::PROPORTIONAL)}},
      {TextStyle::Body, {14, std::string(tovik_window::PROPORTIONAL)}},
      {TextStyle::Monospace, {13, std::string(tovik_window::MONOSPACE)}},
      {TextStyle::Button, {13.5f, std::string(MEDIUM)}},
      {TextStyle::Heading, {24, std::string(DISPLAY)}},
  };
  return s;
}

}  // namespace

// Both styles are set whatever the choice, so a later switch between dark and light under System
// finds its style ready.
void apply(tovik_window::Context& ctx, ThemeChoice choice) {
  ctx.set_style_of(Theme::Dark, themed(ctx.style_of(Theme::Dark), DARK));
  ctx.set_style_of(Theme::Light, themed(ctx.style_of(Theme::Light), LIGHT));
  switch (choice) {
    case ThemeChoice::System: ctx.set_theme_preference(tovik_window::ThemePreference::System); break;
    case ThemeChoice::Dark: ctx.set_theme_preference(tovik_window::ThemePreference::Dark); break;
    case ThemeChoice::Light: ctx.set_theme_preference(tovik_window::ThemePreference::Light); break;
  }
}

}  // namespace zelvanor_launcher_ui::theme
