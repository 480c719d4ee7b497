/*
 * Builds the toolkit's default look for the dark and light themes. Each theme lists its own tones,
 * which from spreads over a Visuals together with the values both share. Style::for_theme picks
 * one of the two and adds the text styles that Style::font later looks up. The solid scroll bar
 * settings stand apart from the themes.
 */
#include "tovik_window/style.hpp"

namespace tovik_window {

namespace {

Color32 gray(std::uint8_t l) { return Color32::rgb(l, l, l); }

// What the toolkit's dark and light defaults differ in; everything else is shared.
struct Tones {
  // dark() and light() fill this struct by position, so a new or moved field has to be matched in
  // both lists. Neighbouring colours have the same type, and swapping two would still compile.
  bool dark;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Color32 selection_fill;
  Stroke selection_stroke;
  Color32 hyperlink, extreme_bg, code_bg, warn_fg, fill;
  Color32 border;
  std::uint8_t shadow_alpha;
};

Visuals from(const Tones& t) {
  Visuals v;
  v.dark_mode = t.dark;
  v.widgets.noninteractive = t.noninteractive;
  v.widgets.inactive = t.inactive;
  v.widgets.hovered = t.hovered;
  v.widgets.active = t.active;
  v.widgets.open = t.open;
  v.selection_fill = t.selection_fill;
  v.selection_stroke = t.selection_stroke;
  v.hyperlink_color = t.hyperlink;
  // Premultiplied with zero alpha, this adds light without covering what is beneath: a gray of 27
  // becomes 32, and 248 becomes 253.
  v.faint_bg_color = Color32::premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = t.extreme_bg;
  v.code_bg_color = t.code_bg;
  // Text fields share the extreme background, as windows and panels share one fill below; a theme
  // cannot set them apart through Tones.
  v.text_edit_bg_color = t.extreme_bg;
  v.warn_fg_color = t.warn_fg;
  v.error_fg_color = Color32::rgb(255, 0, 0);
  v.window_fill = t.fill;
  v.panel_fill = t.fill;
  v.window_stroke = {1, t.border};
  v.window_rounding = 6;
  v.menu_rounding = 6;
  // Black has zero channels at any alpha, so the premultiplied colour stays valid. An alpha of 96
  // leaves about 62 % of the background's light, and 25 about 90 %.
  v.window_shadow = {{10, 20}, 15, 0, Color32::premultiplied(0, 0, 0, t.shadow_alpha)};
  v.popup_shadow = {{6, 10}, 8, 0, Color32::premultiplied(0, 0, 0, t.shadow_alpha)};
  return v;
}

}  // namespace

// The toolkit's own defaults, before a theme replaces what it cares about.
Visuals Visuals::dark() {
  // The five widget rows are noninteractive, inactive, hovered, active and open. The window fill
  // (27) and border (60) near the end repeat tones of the first row; change them together to keep
  // them matching.
  return from({true,
               {gray(27), gray(27), {1, gray(60)}, {1, gray(140)}, 2, 0},
               {gray(60), gray(45), {0, Color32::transparent()}, {1, gray(180)}, 2, 0},
               {gray(70), gray(70), {1, gray(150)}, {1.5f, gray(240)}, 3, 1},
               {gray(55), gray(55), {1, Color32::white()}, {2, Color32::white()}, 2, 1},
               {gray(45), gray(27), {1, gray(60)}, {1, gray(210)}, 2, 0},
               Color32::rgb(0, 92, 128),
               {1, Color32::rgb(192, 222, 255)},
               Color32::rgb(90, 170, 255),
               gray(10),
               gray(64),
               Color32::rgb(255, 143, 0),
               gray(27),
               gray(60),
               96});
}

Visuals Visuals::light() {
  // Same order as in dark(). The fill (248) and border (190) again repeat the noninteractive row.
  return from({false,
               {gray(248), gray(248), {1, gray(190)}, {1, gray(80)}, 2, 0},
               {gray(230), gray(230), {0, Color32::transparent()}, {1, gray(60)}, 2, 0},
               {gray(220), gray(220), {1, gray(105)}, {1.5f, Color32::black()}, 3, 1},
               {gray(165), gray(165), {1, Color32::black()}, {2, Color32::black()}, 2, 1},
               {gray(220), gray(220), {1, gray(160)}, {1, Color32::black()}, 2, 0},
               Color32::rgb(144, 209, 255),
               {1, Color32::rgb(0, 83, 125)},
               Color32::rgb(0, 155, 255),
               Color32::white(),
               gray(230),
               Color32::rgb(255, 100, 0),
               gray(248),
               gray(190),
               25});
}

ScrollStyle ScrollStyle::solid() {
  ScrollStyle s;
  s.floating = false;
  s.bar_width = 6;
  s.bar_inner_margin = 4;
  s.bar_outer_margin = 0;
  // Both dormant opacities are 0, so the bar is invisible at rest; handle and background then grow
  // stronger from active to interact.
  s.dormant_background_opacity = 0;
  s.active_background_opacity = 0.4f;
  s.interact_background_opacity = 0.7f;
  s.dormant_handle_opacity = 0;
  s.active_handle_opacity = 0.6f;
  s.interact_handle_opacity = 1.0f;
  s.foreground_color = false;
  return s;
}

Style Style::for_theme(Theme theme) {
  Style s;
  // A theme other than Dark gets the light visuals.
  s.visuals = theme == Theme::Dark ? Visuals::dark() : Visuals::light();
  s.text_styles = {
      {TextStyle::Small, {9, std::string(PROPORTIONAL)}},
      {TextStyle::Body, {12.5f, std::string(PROPORTIONAL)}},
      {TextStyle::Monospace, {12, std::string(MONOSPACE)}},
      {TextStyle::Button, {12.5f, std::string(PROPORTIONAL)}},
      {TextStyle::Heading, {18, std::string(PROPORTIONAL)}},
  };
  return s;
}

FontId Style::font(TextStyle text_style) const {
  auto it = text_styles.find(text_style);
  // A style missing from the map gives a default FontId instead of an error.
  return it != text_styles.end() ? it->second : FontId{};
}

}  // namespace tovik_window
