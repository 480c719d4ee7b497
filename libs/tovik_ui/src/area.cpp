/*
 * Gives widgets their places one after another along the flow of a rectangle, downwards or
 * sideways. `slot` works out the next place without changing anything and `advance` commits it by
 * moving the cursor and growing the used rectangle; `reserve` does both, and `allocate` also
 * senses the pointer there. Nested areas run in a child `Ui` and report back through `advance`:
 * `scope` takes what its body used, `fixed` takes its size beforehand, and `row_at_least` takes a
 * minimum that the body can stretch.
 */
#include "tovik_ui/area.hpp"

#include <algorithm>
#include <cmath>

namespace tovik_ui {

Area::Area(tovik_window::Ui& ui, Rect rect, Flow flow, std::string_view salt)
    : ui_(&ui), rect_(rect), flow_(flow), id_(ui.id().with(salt)) {
  cursor_ = flow == Flow::TopDown ? rect.min.y : flow == Flow::LeftToRight ? rect.min.x : rect.max.x;
  first_stop_ = ui.ctx().tab_stop_count();
}

// Items placed from the right register their tab stops in reverse of reading order, so the stops
// added since construction are reordered once the area ends.
Area::~Area() {
  if (flow_ == Flow::RightToLeft) ui_->ctx().order_tab_stops_left_to_right(first_stop_, rect_);
}

Area::Area(tovik_window::Ui& ui) : Area(ui, Rect{ui.cursor(), ui.max_rect().max}) {}

float Area::item_spacing() const {
  if (spacing_) return *spacing_;
  const Vec2 s = style().spacing.item_spacing;
  return horizontal() ? s.x : s.y;
}

Vec2 Area::available_size() const {
  switch (flow_) {
    case Flow::TopDown: return {rect_.width(), std::max(0.0f, rect_.max.y - cursor_)};
    case Flow::LeftToRight: return {std::max(0.0f, rect_.max.x - cursor_), rect_.height()};
    case Flow::RightToLeft: return {std::max(0.0f, cursor_ - rect_.min.x), rect_.height()};
  }
  return {};
}

// The gap goes in front of an item, and only after a first one, so no gap is left at either end.
// With the cursor at 10, a gap of 8 and a width of 20, a second item spans 18 to 38.
Rect Area::slot(Vec2 size) {
  const float gap = count_ > 0 ? item_spacing() : 0;
  float y = flow_ == Flow::TopDown ? cursor_ + gap : rect_.min.y;
  if (horizontal() && centered_) y = rect_.min.y + (rect_.height() - size.y) / 2;
  switch (flow_) {
    case Flow::TopDown: return Rect::from_min_size({rect_.min.x, y}, size);
    case Flow::LeftToRight: return Rect::from_min_size({cursor_ + gap, y}, size);
    case Flow::RightToLeft: return Rect::from_min_size({cursor_ - gap - size.x, y}, size);
  }
  return {};
}

void Area::advance(Rect taken) {
  ++count_;
  switch (flow_) {
    case Flow::TopDown: cursor_ = taken.max.y; break;
    case Flow::LeftToRight: cursor_ = taken.max.x; break;
    case Flow::RightToLeft: cursor_ = taken.min.x; break;
  }
  row_height_ = std::max(row_height_, taken.height());
  if (!used_) {
    used_ = taken;
  } else {
    used_ = Rect{{std::min(used_->min.x, taken.min.x), std::min(used_->min.y, taken.min.y)},
                 {std::max(used_->max.x, taken.max.x), std::max(used_->max.y, taken.max.y)}};
  }
}

// The edge where the flow starts stays put and the cursor is not moved.
void Area::set_width(float points) {
  points = std::max(0.0f, points);
  if (flow_ == Flow::RightToLeft) {
    rect_.min.x = rect_.max.x - points;
  } else {
    rect_.max.x = rect_.min.x + points;
  }
  // A strip of no height joins the used rectangle, so the width counts even when the content is
  // narrower.
  const Rect across{{rect_.min.x, rect_.min.y}, {rect_.max.x, rect_.min.y}};
  used_ = used_ ? Rect{{std::min(across.min.x, used_->min.x), used_->min.y}, {std::max(across.max.x, used_->max.x), used_->max.y}}
                : across;
}

// The id depends on how many were taken before it, so an item that comes and goes shifts the ids
// after it.
Id Area::next_id() { return id_.with(counter_++); }

Rect Area::reserve(Vec2 size) {
  const Rect r = slot(size);
  advance(r);
  return r;
}

Response Area::allocate(Vec2 size, Sense sense) {
  const Rect r = reserve(size);
  return ui_->interact(r, next_id(), sense);
}

void Area::add_space(float points) {
  if (flow_ == Flow::RightToLeft) {
    cursor_ -= points;
  } else {
    cursor_ += points;
  }
}

Rect Area::used() const {
  if (used_) return *used_;
  const Vec2 at = flow_ == Flow::TopDown ? Vec2{rect_.min.x, cursor_} : Vec2{cursor_, rect_.min.y};
  return {at, at};
}

void Area::scope(Flow flow, const std::function<void(Area&)>& body) {
  const float gap = count_ > 0 ? item_spacing() : 0;
  Rect rest = rect_;
  switch (flow_) {
    case Flow::TopDown: rest.min.y = cursor_ + gap; break;
    case Flow::LeftToRight: rest.min.x = cursor_ + gap; break;
    case Flow::RightToLeft: rest.max.x = cursor_ - gap; break;
  }
  std::optional<Rect> taken;
  ui_->child(rest, [&](tovik_window::Ui& inner) {
    Area nested(inner, rest, flow, "scope");
    nested.centered_ = centered_ && flow != Flow::TopDown;
    body(nested);
    if (nested.used_) taken = nested.used_;
  });
  // A body that placed nothing costs no space, and no gap either.
  if (taken) advance(*taken);
}

void Area::fixed(Vec2 size, Flow flow, const std::function<void(Area&)>& body) {
  // The size is taken before the body runs, so content that overflows does not push later items.
  const Rect r = reserve(size);
  ui_->child(r, [&](tovik_window::Ui& inner) {
    Area nested(inner, r, flow, "fixed");
    nested.centered_ = flow != Flow::TopDown;
    body(nested);
  });
}

void Area::row(float height, Flow flow, const std::function<void(Area&)>& body) {
  fixed({horizontal() ? available_size().x : rect_.width(), height}, flow, body);
}

void Area::row_at_least(float min_height, Flow flow, const std::function<void(Area&)>& body) {
  Rect room = slot({horizontal() ? available_size().x : rect_.width(), min_height});
  const float least = room.max.y;
  // The body may use the height down to the area's bottom. With a minimum of 30 at y 100, content
  // ending at 145 makes the row 45 high; content ending at 120 leaves it at 30.
  room.max.y = std::max(room.max.y, rect_.max.y);
  float bottom = least;
  ui_->child(room, [&](tovik_window::Ui& inner) {
    Area nested(inner, room, flow, "fixed");
    body(nested);
    if (nested.used_) bottom = std::max(bottom, nested.used_->max.y);
  });
  advance(Rect{room.min, {room.max.x, bottom}});
}

}  // namespace tovik_ui
