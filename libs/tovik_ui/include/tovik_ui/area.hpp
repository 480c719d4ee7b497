#pragma once
// A layout region with a direction, over the framework's `Ui`: widgets take rectangles from it in
// order, top to bottom, left to right, or from the right edge leftwards; a row of fixed height
// centres its items vertically. Painting, sensing, the enabled state and the style are those of
// the `Ui` it lays out in, so style changes of a nested scope stay in that scope.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "tovik_window/ui.hpp"

namespace tovik_ui {

using tovik_window::Context;
using tovik_window::Id;
using tovik_window::Painter;
using tovik_window::Rect;
using tovik_window::Response;
using tovik_window::Sense;
using tovik_window::Style;
using tovik_window::Vec2;

enum class Flow : std::uint8_t { TopDown, LeftToRight, RightToLeft };

class Area {
 public:
  // `rect` inside `ui`'s region; widget ids derive from `ui`'s id and `salt`.
  Area(tovik_window::Ui& ui, Rect rect, Flow flow = Flow::TopDown, std::string_view salt = {});
  // The rest of `ui`'s region, top to bottom.
  explicit Area(tovik_window::Ui& ui);
  // A right-to-left row puts the tab stops drawn in it into reading order.
  ~Area();
  Area(const Area&) = default;
  Area& operator=(const Area&) = default;

  tovik_window::Ui& ui() const { return *ui_; }
  Context& ctx() const { return ui_->ctx(); }
  Painter painter() const { return ui_->painter(); }
  const Style& style() const { return ui_->style(); }
  Style& style_mut() { return ui_->style_mut(); }
  Id id() const { return id_; }
  bool enabled() const { return ui_->enabled(); }
  void set_enabled(bool on) { ui_->set_enabled(on); }

  Flow flow() const { return flow_; }
  bool horizontal() const { return flow_ != Flow::TopDown; }
  // Items of a right-to-left row are placed from the right edge leftwards.
  bool prefers_right_to_left() const { return flow_ == Flow::RightToLeft; }
  // Rows of fixed height place each item at the vertical centre.
  void set_center_vertically(bool on) { centered_ = on; }
  // The space between neighbours along the flow; the style's item spacing unless set.
  void set_item_spacing(float points) { spacing_ = points; }
  float item_spacing() const;

  Rect max_rect() const { return rect_; }
  // Makes the region `points` wide (kept at its left edge; at its right edge in a right-to-left
  // flow) and counts it used across that width, so what the region is measured by is that wide
  // whatever is placed in it.
  void set_width(float points);
  // What is left in the flow direction, and the region's height (or what is left of it).
  Vec2 available_size() const;

  // The next slot of `size`, sensed under the area's next id.
  Response allocate(Vec2 size, Sense sense);
  // The next slot of `size`, not sensed.
  Rect reserve(Vec2 size);
  // Senses a rectangle placed by the caller.
  Response interact(Rect rect, Id id, Sense sense) const { return ui_->interact(rect, id, sense); }
  void add_space(float points);
  // The box around everything placed so far (empty at the cursor when nothing was).
  Rect used() const;
  Id next_id();

  // A nested area over the rest of this one, with its own style; this one then takes what it used.
  void scope(Flow flow, const std::function<void(Area&)>& body);
  void scope(const std::function<void(Area&)>& body) { scope(flow_, body); }
  // The next slot of `size` as a nested area laid out with `flow`, items centred vertically when
  // the flow is horizontal.
  void fixed(Vec2 size, Flow flow, const std::function<void(Area&)>& body);
  // A row as wide as what is available and `height` high, items centred vertically.
  void row(float height, Flow flow, const std::function<void(Area&)>& body);
  // A row as wide as what is available and at least `min_height` high, as high as its items reach
  // when they need more (a wrapped text); its items start at its top and may use the rest of this
  // area's height.
  void row_at_least(float min_height, Flow flow, const std::function<void(Area&)>& body);

 private:
  Rect slot(Vec2 size);
  void advance(Rect taken);

  tovik_window::Ui* ui_;
  Rect rect_;
  Flow flow_;
  Id id_;
  float cursor_;  // the edge the next item starts from, along the flow
  float row_height_ = 0;
  bool centered_ = false;
  std::optional<float> spacing_;
  std::optional<Rect> used_;
  int count_ = 0;
  std::uint64_t counter_ = 0;
  std::size_t first_stop_ = 0;  // the context's tab stops before this area's
};

}  // namespace tovik_ui
