#pragma once
// The GUI context: one per window (and one for the windowless loop). A cheap copyable handle;
// copies share one context. Everything but `request_repaint*` belongs to the thread that runs the
// context's passes.
//
// A pass: `run` (headless, on synthetic input) or the window framework's frame. Within it the
// caller draws with `Ui` and `Painter`, and leaves viewport commands and links to open; the pass
// returns them with the smallest repaint delay asked for.
#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_window/a11y.hpp"
#include "tovik_window/fonts.hpp"
#include "tovik_window/id.hpp"
#include "tovik_window/image.hpp"
#include "tovik_window/input.hpp"
#include "tovik_window/output.hpp"
#include "tovik_window/painter.hpp"
#include "tovik_window/resize.hpp"
#include "tovik_window/style.hpp"
#include "tovik_window/text.hpp"

struct ImGuiContext;
struct ImFont;

namespace tovik_window {

class Ui;

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = default;
  Context& operator=(const Context&) = default;
  friend bool operator==(const Context& a, const Context& b) { return a.inner_ == b.inner_; }

  // ---- passes ----
  // One headless pass on `input`: `body` draws; the result is what the pass asked for.
  FullOutput run(const RawInput& input, const std::function<void(Context&)>& body);
  // The root `Ui` covering the whole screen of the current pass. It paints no fill of its own: the
  // frame's clear colour (the panel fill, `App::clear_color`) is its background, so a software
  // renderer does not fill the whole window twice.
  void central_panel(const std::function<void(Ui&)>& body);
  // The current pass's input and viewport report.
  const RawInput& input() const;
  // The whole screen of the pass in points (the input's size after the zoom).
  Rect screen_rect() const;
  const ViewportInfo& viewport() const;
  double time() const;

  // ---- repaint requests (any thread) ----
  void request_repaint();
  void request_repaint_after(std::chrono::nanoseconds delay);
  // Called for every repaint request with its delay (zero: as soon as possible), on the
  // requesting thread. One callback; setting another replaces it.
  void set_request_repaint_callback(std::function<void(std::chrono::nanoseconds)> callback);

  // ---- output of the current pass ----
  void send_viewport_command(ViewportCommand command);
  void open_url(OpenUrl url);
  // The links the pass has asked to open so far; the caller may remove some before the
  // framework carries them out.
  std::vector<OpenUrl>& open_urls();
  const std::vector<ViewportCommand>& viewport_commands() const;
  void set_cursor(CursorIcon cursor);
  // The window area that moves the window when dragged, and the band along the window's edges
  // that resizes it, its corners reaching `corner` along each edge (both for this frame).
  void set_drag_area(std::optional<Rect> area);
  void set_resize_band(float width, float corner = 0);
  std::optional<Rect> drag_area() const;
  // The caret of the text field that takes the typing in this pass (points): the input method's
  // candidate window opens beside it. A pass that sets none has no field taking text.
  void set_text_cursor(Rect caret);
  // What an input method is composing for the field taking text (empty: nothing); the field
  // shows it at its caret until it is typed or given up.
  const std::string& composition() const;
  float resize_band() const;
  ResizeBand resize_band_with_corners() const;

  // ---- keys (from the pass's key events; ImGui's own key handling is not affected) ----
  // Pressed in this pass (a press or a system repeat), with any modifiers; a consumed key is not.
  bool key_pressed(Key key) const;
  // Pressed in this pass with exactly these modifiers (`Modifiers::matches_exact`).
  bool key_pressed(Modifiers modifiers, Key key) const;
  // `key_pressed(modifiers, key)`; when true, the press is taken: later queries in this pass
  // see the key unpressed.
  bool consume_key(Modifiers modifiers, Key key);
  // Held now (presses and releases of this and earlier passes).
  bool key_down(Key key) const;
  // Held at the end of this pass's events.
  Modifiers modifiers() const;

  // ---- keyboard focus: Tab and Shift+Tab move it through the pass's tab stops ----
  // Clickable widgets are tab stops in the order they are drawn (a right-to-left row's in reading
  // order). A Tab pressed in a pass moves the focus at the pass's end, so the next pass draws it.
  // The widget holding the keyboard focus, if any.
  std::optional<Id> focused() const;
  // The focus was moved by the keyboard: the focused widget shows its focus ring (a pointer press
  // moves the focus too, without a ring).
  bool focus_visible() const;
  // This pass is the first after the keyboard moved the focus to `id`.
  bool focus_arrived(Id id) const;
  void request_focus(Id id, bool visible = false);
  // Adds `id` to this pass's tab order (`Ui::interact` does it for widgets that sense clicks).
  void tab_stop(Id id, Rect rect);
  // Enter or Space without modifiers pressed in this pass while `id` has the focus; the press
  // is taken, so it activates one widget once.
  bool take_activation(Id id);
  // This pass's tab order so far, and its length (for rows that reorder their own stops).
  std::vector<Id> tab_order() const;
  std::size_t tab_stop_count() const;
  // Where the stop `id` lies, looking only at this pass's stops from `first` on; none when it is
  // not among them.
  std::optional<Rect> tab_stop_rect(Id id, std::size_t first = 0) const;
  // Puts the stops from `first` on that lie within `row` in the order of their left edges, in
  // the places they held; the others (a popup opened from the row) keep their places.
  void order_tab_stops_left_to_right(std::size_t first, Rect row);
  // Moves the stops from `first` up to `end` behind all others so far: a region drawn before the
  // one that reads before it (the footer before the page) keeps reading order.
  void move_tab_stops_to_end(std::size_t first, std::size_t end);
  // Stops registered from now on belong to `scope` (0: the window itself); gives the scope that
  // was set. The last scope other than 0 that registers stops in a pass (the front modal) holds
  // Tab within its own stops.
  Id set_focus_scope(Id scope);

  // ---- zoom: a factor on the size of everything (layout, input, text) ----
  float zoom_factor() const;
  // Clamped to 0.2 .. 5.0. Only a different value is kept; it asks for a repaint and the next
  // pass is a font frame.
  void set_zoom_factor(float zoom);
  // The zoom this pass's input asks for: 1.1 per wheel line with Ctrl held (0.9 away), 1 when
  // none. Such wheel steps are taken from the input before the widgets see them, so nothing
  // scrolls as well.
  float zoom_delta() const;
  // Pixels per point after the zoom.
  float pixels_per_point() const;
  // This pass began by baking the fonts again (their definitions or the zoom changed). It draws
  // as usual, but sizes measured in earlier passes are stale; the context asks for another pass
  // at once. A caller that lays out from remembered sizes draws nothing in it.
  bool font_frame() const;
  // The scroll distance of one wheel line, in points.
  float line_scroll_points() const;

  // ---- animation ----
  // A value moving towards 1 while `value` is true and towards 0 while false, at `seconds` from
  // one end to the other (none: the style's `animation_time`), kept in temporary memory under
  // `id`. Asks for repaints while it moves; 0 seconds jumps.
  float animate_bool(Id id, bool value, std::optional<float> seconds = std::nullopt);

  // ---- styles and theme ----
  void set_style_of(Theme theme, Style style);
  const Style& style_of(Theme theme) const;
  void set_theme_preference(ThemePreference preference);
  ThemePreference theme_preference() const;
  // The preference itself, or the system's report when it follows the system; dark while none is reported.
  Theme theme() const;
  const Style& style() const { return style_of(theme()); }

  // ---- fonts ----
  // Used from the next pass on.
  void set_fonts(FontDefinitions definitions);
  const FontDefinitions& fonts() const;
  Galley layout(const LayoutJob& job);
  Vec2 text_size(std::string_view text, const FontId& font);
  // The baked font that draws `font`, and the scale to draw it at.
  std::pair<ImFont*, float> imgui_font(const FontId& font);
  // Chinese, Japanese or Korean characters that text laid out or drawn in a field asked for and no
  // face of its font draws (each shows as "?"), since they were last taken: the program can then
  // install a face that has them. Noted as the characters are measured anyway, so it costs no pass
  // of its own.
  struct MissingCjk {
    bool han = false;     // ideographs, CJK punctuation and full-width forms
    bool kana = false;    // Japanese kana
    bool hangul = false;  // Korean letters and syllables
  };
  MissingCjk take_missing_cjk();
  // Notes the characters of `text` that `font` does not draw (a field's text, which ImGui draws itself).
  void note_missing_glyphs(std::string_view text, const FontId& font);
  int baked_font_count() const;

  // ---- per-context temporary memory ----
  template <class T>
  std::optional<T> temp_get(Id id) const {
    const std::any* v = temp_find(id);
    if (v == nullptr) return std::nullopt;
    if (const T* t = std::any_cast<T>(v)) return *t;
    return std::nullopt;
  }
  template <class T>
  void temp_insert(Id id, T value) {
    temp_put(id, std::any(std::move(value)));
  }
  void temp_remove(Id id);
  void temp_clear();

  // ---- images and textures ----
  // Decoders for PNG, JPEG and SVG sources; without them `try_load_image` finds nothing.
  void install_image_loaders();
  bool has_image_loaders() const;
  // The source decoded, uploaded and cached by URI (an SVG by URI and pixel size); none when the
  // loaders are missing or the bytes do not decode. `size` is the wanted size in points.
  std::optional<Image> try_load_image(const ImageSource& source, Vec2 size);
  TextureHandle load_texture(std::string name, const ColorImage& image, TextureOptions options);
  // Textures uploaded since the context was made (tests count them).
  int textures_uploaded() const;
  void set_texture_backend(std::shared_ptr<TextureBackend> backend);

  // ---- recording (headless tests) ----
  void set_recording(bool on);
  bool recording() const;
  // The shapes and accessibility nodes of the last pass.
  const std::vector<Shape>& shapes() const;
  const std::vector<AccessNode>& access_nodes() const;
  void record_shape(Shape shape);
  void access_node(AccessNode node);

  // The context's ImGui context, made current for the duration of a pass (the window framework
  // and the painter use it).
  ImGuiContext* imgui() const;
  struct Inner;
  Inner& inner() const { return *inner_; }

 private:
  const std::any* temp_find(Id id) const;
  void temp_put(Id id, std::any value);
  std::shared_ptr<Inner> inner_;
};

}  // namespace tovik_window
