#pragma once
// The toolkit's style: visuals (colours, strokes, shadows, widget states), spacing and the text
// styles. A context keeps one style for dark mode and one for light mode and a theme preference;
// the style in force follows the effective theme.
#include <map>
#include <optional>
#include <string>

#include "tovik_window/color.hpp"
#include "tovik_window/geometry.hpp"

namespace tovik_window {

enum class Theme { Dark, Light };
enum class ThemePreference { System, Dark, Light };

struct Stroke {
  float width = 0;
  Color32 color;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Shadow {
  Vec2 offset;
  float blur = 0;
  float spread = 0;
  Color32 color;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  float rounding = 0;
  float expansion = 0;
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetStates {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  friend bool operator==(const WidgetStates&, const WidgetStates&) = default;
};

struct Visuals {
  bool dark_mode = true;
  std::optional<Color32> override_text_color;
  WidgetStates widgets;
  Color32 selection_fill;
  Stroke selection_stroke;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;
  Color32 code_bg_color;
  Color32 text_edit_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  Color32 window_fill;
  Color32 panel_fill;
  Stroke window_stroke;
  float window_rounding = 0;
  float menu_rounding = 0;
  Shadow window_shadow;
  Shadow popup_shadow;
  friend bool operator==(const Visuals&, const Visuals&) = default;

  // The text colour of the style: the override when set, else the idle widgets' foreground.
  Color32 text_color() const { return override_text_color.value_or(widgets.noninteractive.fg_stroke.color); }
  // The toolkit's own visuals before any theme touches them.
  static Visuals dark();
  static Visuals light();
};

// Scroll bars: `floating` bars lie over the content; solid ones beside it.
struct ScrollStyle {
  bool floating = true;
  float bar_width = 10;
  float handle_min_length = 12;
  float bar_inner_margin = 4;
  float bar_outer_margin = 0;
  // Opacities of the track and the handle: dormant, area active, bar interacted with.
  float dormant_background_opacity = 0;
  float active_background_opacity = 0.4f;
  float interact_background_opacity = 0.7f;
  float dormant_handle_opacity = 0;
  float active_handle_opacity = 0.6f;
  float interact_handle_opacity = 1.0f;
  bool foreground_color = true;  // colour the handle from the text colour (floating) or the widget fills
  static ScrollStyle solid();
  friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct Margin {
  float left = 0, right = 0, top = 0, bottom = 0;
  static Margin same(float m) { return {m, m, m, m}; }
  friend bool operator==(const Margin&, const Margin&) = default;
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  Vec2 interact_size{40, 18};  // minimum size of interactive widgets
  Margin window_margin = Margin::same(6);
  Margin menu_margin = Margin::same(6);
  float icon_width = 14;
  float icon_spacing = 4;
  float combo_width = 100;
  float combo_height = 200;
  ScrollStyle scroll;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

// Font families are named; these two are the toolkit's own.
inline constexpr std::string_view PROPORTIONAL = "proportional";
inline constexpr std::string_view MONOSPACE = "monospace";

struct FontId {
  float size = 14;
  std::string family{PROPORTIONAL};
  friend bool operator==(const FontId&, const FontId&) = default;
};

enum class TextStyle { Small, Body, Monospace, Button, Heading };

struct Style {
  Visuals visuals;
  Spacing spacing;
  std::map<TextStyle, FontId> text_styles;
  // Seconds a `Context::animate_bool` value takes from one end to the other; 0 (reduced motion)
  // jumps. `scroll_animation` off: scroll areas jump as well.
  float animation_time = 1.0f / 12;
  bool scroll_animation = true;
  friend bool operator==(const Style&, const Style&) = default;

  // The toolkit's defaults for a theme.
  static Style for_theme(Theme theme);
  FontId font(TextStyle text_style) const;
};

}  // namespace tovik_window
