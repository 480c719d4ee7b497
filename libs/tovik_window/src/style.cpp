#include "tovik_window/style.hpp"

namespace tovik_window {

// The toolkit's own defaults, before a theme replaces what it cares about.
Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  auto gray = [](std::uint8_t l) { return Color32::rgb(l, l, l); };
  v.widgets.noninteractive = {gray(27), gray(27), {1, gray(60)}, {1, gray(140)}, 2, 0};
  v.widgets.inactive = {gray(60), gray(45), {0, Color32::transparent()}, {1, gray(180)}, 2, 0};
  v.widgets.hovered = {gray(70), gray(70), {1, gray(150)}, {1.5f, gray(240)}, 3, 1};
  v.widgets.active = {gray(55), gray(55), {1, Color32::white()}, {2, Color32::white()}, 2, 1};
  v.widgets.open = {gray(45), gray(27), {1, gray(60)}, {1, gray(210)}, 2, 0};
  v.selection_fill = Color32::rgb(0, 92, 128);
  v.selection_stroke = {1, Color32::rgb(192, 222, 255)};
  v.hyperlink_color = Color32::rgb(90, 170, 255);
  v.faint_bg_color = Color32::premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = gray(10);
  v.code_bg_color = gray(64);
  v.text_edit_bg_color = gray(10);
  v.warn_fg_color = Color32::rgb(255, 143, 0);
  v.error_fg_color = Color32::rgb(255, 0, 0);
  v.window_fill = gray(27);
  v.panel_fill = gray(27);
  v.window_stroke = {1, gray(60)};
  v.window_rounding = 6;
  v.menu_rounding = 6;
  v.window_shadow = {{10, 20}, 15, 0, Color32::premultiplied(0, 0, 0, 96)};
  v.popup_shadow = {{6, 10}, 8, 0, Color32::premultiplied(0, 0, 0, 96)};
  return v;
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  auto gray = [](std::uint8_t l) { return Color32::rgb(l, l, l); };
  v.widgets.noninteractive = {gray(248), gray(248), {1, gray(190)}, {1, gray(80)}, 2, 0};
  v.widgets.inactive = {gray(230), gray(230), {0, Color32::transparent()}, {1, gray(60)}, 2, 0};
  v.widgets.hovered = {gray(220), gray(220), {1, gray(105)}, {1.5f, Color32::black()}, 3, 1};
  v.widgets.active = {gray(165), gray(165), {1, Color32::black()}, {2, Color32::black()}, 2, 1};
  v.widgets.open = {gray(220), gray(220), {1, gray(160)}, {1, Color32::black()}, 2, 0};
  v.selection_fill = Color32::rgb(144, 209, 255);
  v.selection_stroke = {1, Color32::rgb(0, 83, 125)};
  v.hyperlink_color = Color32::rgb(0, 155, 255);
  v.faint_bg_color = Color32::premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = Color32::white();
  v.code_bg_color = gray(230);
  v.text_edit_bg_color = Color32::white();
  v.warn_fg_color = Color32::rgb(255, 100, 0);
  v.error_fg_color = Color32::rgb(255, 0, 0);
  v.window_fill = gray(248);
  v.panel_fill = gray(248);
  v.window_stroke = {1, gray(190)};
  v.window_rounding = 6;
  v.menu_rounding = 6;
  v.window_shadow = {{10, 20}, 15, 0, Color32::premultiplied(0, 0, 0, 25)};
  v.popup_shadow = {{6, 10}, 8, 0, Color32::premultiplied(0, 0, 0, 25)};
  return v;
}

ScrollStyle ScrollStyle::solid() {
  ScrollStyle s;
  s.floating = false;
  s.bar_width = 6;
  s.bar_inner_margin = 4;
  s.bar_outer_margin = 0;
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
  return it != text_styles.end() ? it->second : FontId{};
}

}  // namespace tovik_window
