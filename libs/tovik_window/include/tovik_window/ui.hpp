#pragma once
// A layout region of the current pass: widgets take rectangles from it in order (top to bottom,
// or left to right inside `horizontal`), sense the pointer over them and paint into them.
#include <functional>
#include <memory>
#include <optional>

#include "tovik_window/context.hpp"

namespace tovik_window {

enum class Sense { Hover, Click, Focusable };  // Click and Focusable also sense hovering
// Whether a widget sensing clicks takes part in Tab's focus order.
enum class TabStop : bool { No, Yes };

struct Response {
  Id id;
  Rect rect;
  bool hovered = false;
  bool clicked = false;       // released over the widget after a press on it (primary button)
  bool pressed = false;       // held down now
  bool double_clicked = false;  // the second press of a primary double-click landed on it
  bool has_focus = false;
  bool enabled = true;
  std::optional<Vec2> interact_pointer_pos;  // where the pointer was at the click
};

class Ui {
 public:
  Ui(Context& ctx, Rect max_rect, Id id);

  Context& ctx() const { return *ctx_; }
  Painter painter() const { return Painter(*ctx_, clip_); }
  // The region's style: the context's style in force, unless this region (or the one it was made
  // in) changed its own copy.
  const Style& style() const { return style_ ? *style_ : ctx_->style(); }
  const Visuals& visuals() const { return style().visuals; }
  Style& style_mut();
  void set_visuals(Visuals visuals) { style_mut().visuals = std::move(visuals); }
  Id id() const { return id_; }

  Rect max_rect() const { return max_rect_; }
  // What the region's painter clips to: its rectangle within its parent's clip, unless set.
  Rect clip_rect() const { return clip_; }
  void set_clip_rect(Rect clip) { clip_ = clip; }
  Vec2 cursor() const { return cursor_; }
  Vec2 available_size() const;
  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }

  // Takes the next rectangle of `size` and senses it under an id made from this region's id and
  // the widget's position in it.
  Response allocate(Vec2 size, Sense sense);
  // Senses a rectangle that the caller placed itself. A widget sensing clicks is a tab stop:
  // with the keyboard focus, Enter or Space clicks it and it shows the focus ring (the style's
  // selection colour) while the keyboard moved the focus there; a pointer click focuses it too.
  Response interact(Rect rect, Id id, Sense sense);
  Response interact(Rect rect, Id id, Sense sense, TabStop tab_stop);
  // The area of a frameless window that moves the window when dragged (`Context::set_drag_area`
  // for this frame), sensed like a click under `id`. Register it before the widgets on top of
  // it: they take their own presses. Presses on the rest go to the system, which moves the
  // window; `double_clicked` still reports a double-click there (on Windows the system's caption
  // answers a double-click itself and it is not reported).
  Response window_drag_area(Rect rect, Id id);
  void add_space(float points);
  // Lays the widgets drawn by `body` out in one row; the row takes the height of its tallest widget.
  void horizontal(const std::function<void(Ui&)>& body);
  // A child region placed at `rect`.
  void child(Rect rect, const std::function<void(Ui&)>& body);
  // A plain text line in a text style (`color` or the style's text colour).
  Response label(std::string_view text, TextStyle text_style = TextStyle::Body,
                 std::optional<Color32> color = std::nullopt);

 private:
  Context* ctx_;
  Rect max_rect_;
  Rect clip_;
  Id id_;
  Vec2 cursor_;
  bool horizontal_ = false;
  float row_height_ = 0;
  int counter_ = 0;
  bool enabled_ = true;
  std::shared_ptr<Style> style_;
};

}  // namespace tovik_window
