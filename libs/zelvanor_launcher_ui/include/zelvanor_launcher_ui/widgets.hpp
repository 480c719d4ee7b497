#pragma once
// The window's own small widgets, painted directly in the palette in force at each call: capitals
// labels, badges, buttons in three kinds, headings, app wordmarks, progress strips, segmented
// cells, the title-bar window buttons with the resize band, vector glyphs and icon link rows, and
// `open_external_link`, the one place where the interface asks for a link to be opened.
//
// Widgets take texts their callers have already translated; only the window buttons look up
// their own. Square corners everywhere; outlines lie inside a box's edge; colours are
// premultiplied. Interface thread only; nothing is kept between frames.
//
// Where the main window's description of these widgets differs from theirs, theirs holds:
// - the window chrome is drawn when `Host::title_bar()` is true (this platform's desktop host
//   always answers so); a three-valued title-bar mode maps Custom to true and Native to false;
// - glyph 2 is the sun (`Glyph::Sun`), not a gear;
// - `views::version_line` with nothing to say is one space, not an empty text;
// - `cells_apart` cells are as wide as their labels plus 24 points, not equal;
// - the gear is glyph 4 (`Glyph::Gear`), beside the sun.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_ui/area.hpp"
#include "tovik_window/text.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::widgets {

using tovik_ui::Area;
using tovik_window::Color32;
using tovik_window::Context;
using tovik_window::Galley;
using tovik_window::Painter;
using tovik_window::Rect;
using tovik_window::Response;
using tovik_window::Vec2;

inline constexpr float NO_MIN_WIDTH = std::numeric_limits<float>::quiet_NaN();

// ---- labels, badges, buttons and progress ----

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Danger = 2 };

struct Span {
  std::string text;
  Color32 color;
};

// The text in capitals (the full Unicode mapping: "ß" becomes "SS"), laid out on one line.
std::shared_ptr<const Galley> caps(Context& ctx, std::string_view text, float size, std::string_view family,
                                   float letter_spacing, Color32 color);
// A button's label: capitals at 11 points in "mono-bold", letter spacing 1.32, in `text`.
std::shared_ptr<const Galley> button_label(Context& ctx, std::string_view text);

// A capitals label at 11 points in "mono", letter spacing 1.65.
Response hud(Area& area, std::string_view text, Color32 color);
// One line of hud text, each span in its colour, cut with "…" to the width; the full text as a
// tooltip when cut.
Response hud_elided_spans(Area& area, const std::vector<Span>& spans, float max_width);
// A hud label with " ↗" that opens `url` through `open_external_link`.
Response hud_link(Area& area, std::string_view text, std::string_view url);
// Opens a link that passes the link rule, or the community chat's invite link; refuses and logs
// anything else.
void open_external_link(Context& ctx, std::string_view url);
// The links `open_external_link` refused since the last call (at most four), oldest first.
std::vector<std::string> take_refused_links(Context& ctx);

Response badge(Area& area, std::string_view text, Color32 color);
// 34 points high, as wide as the label plus 32 points and at least `min_width` (NaN: none).
Response button(Area& area, std::string_view text, ButtonKind kind, float min_width = NO_MIN_WIDTH);

struct StyledText {
  std::string text;
  tovik_window::TextFormat format;
};
// Heading text in "display" at `size`, letters 0.02 × size closer.
StyledText heading(std::string_view text, float size, Color32 color);
// Shows a styled text as an ordinary label, wrapped at the area's width when `wrap`.
Response show(Area& area, const StyledText& text, bool wrap = false);

// The app's name in "display": a trailing suite word "Tovik" in the app's ink of the current theme
// when `accent`, else muted.
Response wordmark_in(Area& area, const zelvanor_launcher_core::catalog::TovikApp& app, float size, bool accent);

// A 34-point strip: a 4-point track along its bottom filled to the fraction (none: a moving
// segment, which asks for the next frame), the caption above it.
void progress(Area& area, std::optional<float> fraction, std::string_view caption, Color32 bar, float width);

// ---- segmented controls ----

template <class T>
struct Cell {
  T value;
  std::string label;    // translated
  std::string tooltip;  // translated
};

// One joined row of cells, the current one inverted; clicking another sets the value. True when
// a click changed it.
template <class T>
bool cells_apart(Area& area, const theme::Palette& palette, T& current, const std::vector<Cell<T>>& cells);

// The theme cells: "Match system", "Dark", "Light".
std::vector<Cell<theme::ThemeChoice>> theme_cells();

// ---- window chrome ----

enum class WindowButton : std::uint8_t { Minimize = 0, Maximize = 1, Restore = 2, Close = 3 };
enum class Glyph : std::uint8_t { Pause = 0, Cross = 1, Sun = 2, Refresh = 3, Gear = 4 };

// Close, Maximize or Restore, Minimize, in that order of drawing (the title bar gives a
// right-to-left area, so they read Minimize, Maximize, Close); a press in the resize band never
// triggers one.
void window_buttons(Area& area, float height);
Response window_button(Area& area, WindowButton which, float height);
// 5 points, 0 while the window is maximized or full screen.
float resize_band(const Context& ctx);
void paint_glyph(const Painter& painter, Rect rect, Glyph glyph, Color32 color);
// A 34 by 34 square with a glyph; `hover_text` is translated by the caller.
Response glyph_button(Area& area, Glyph glyph, std::string_view hover_text);

namespace detail {
// An eight-toothed wheel round a hub, 1.5-point strokes, centred on `center`.
void paint_gear(const Painter& painter, Vec2 center, Color32 color);
}  // namespace detail

// ---- the more-actions menu ----

// A framed "…" button (15 points, muted), at least 34 by 34, announced as `access_label` and with
// no hover text. A click toggles a popup menu at the button (`menu_place`), at least 200 points
// wide, in which `content` draws the items. The menu closes on a click
// outside it, on a second click of the button, on Escape, and when an item closes the popup
// (`tovik_ui::popup::close`). Gives the button's response.
Response more_menu(Area& area, std::string_view access_label, const std::function<void(Area&)>& content);
// The popup's id for the button `button` (with `is_open`, to tell whether its menu shows).
tovik_window::Id more_menu_popup(tovik_window::Id button);

// Where the "…" menu goes: its top left corner and the most its list may take.
struct MenuPlace {
  Vec2 at;
  float list_height = 0;
  bool operator==(const MenuPlace&) const = default;
};
// For a button in a window, a menu `width` wide whose list is `list` high inside a frame `frame`
// high (no list known yet: measured out of sight): under the button when it fits there whole, else
// over it, else beside it (to its right, else to its left) moved up as far as the window needs,
// else on the roomier side of the button, its list cut to the room there and scrolling. Under and
// over the button it starts at the button's left edge, moved left as far as the window needs.
MenuPlace menu_place(Rect button, float width, std::optional<float> list, float frame, Rect window);

// ---- icon link rows ----

struct IconLink {
  std::string label;       // for assistive technology, translated
  std::string tooltip;     // translated
  std::string_view icon;   // a service mark of `icons::social`
  std::string_view url;
};
// One square of `icon_size` + 12 per entry whose mark exists, 2 points apart, in list order from
// left to right; a click opens the entry's link through `open_external_link`.
void icon_links(Area& area, float icon_size, const std::vector<IconLink>& links);

// ---- shared by the segmented controls ----

namespace detail {
struct Segment {
  Vec2 size;
  bool selected = false;
  std::string access_label;
  std::string tooltip;
  // Paints the cell's content in its colour.
  std::function<void(const Painter&, Rect, Color32)> paint;
};
// Draws joined cells (reversed first in a right-to-left area) and returns the index clicked.
std::optional<std::size_t> segmented(Area& area, const theme::Palette& palette, const std::vector<Segment>& segments);
std::shared_ptr<const Galley> cell_label(Context& ctx, std::string_view label, Color32 color);
}  // namespace detail

template <class T>
bool cells_apart(Area& area, const theme::Palette& palette, T& current, const std::vector<Cell<T>>& cells) {
  std::vector<detail::Segment> segments;
  for (const Cell<T>& cell : cells) {
    const auto galley = detail::cell_label(area.ctx(), cell.label, palette.text);
    segments.push_back({{galley->size.x + 24, 34}, cell.value == current, cell.label, cell.tooltip,
                        [galley](const Painter& p, Rect r, Color32 c) {
                          p.galley({r.min.x + 12, r.center().y - galley->size.y / 2}, *galley, c);
                        }});
  }
  const auto clicked = detail::segmented(area, palette, segments);
  if (!clicked || cells[*clicked].value == current) return false;
  current = cells[*clicked].value;
  return true;
}

}  // namespace zelvanor_launcher_ui::widgets
