#include "tovik_window/ui.hpp"

#include "context_inner.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace tovik_window {
namespace {
ImGuiID imgui_id(Id id) { return ImGuiID(id.value ^ (id.value >> 32)) | 1u; }
}  // namespace

Ui::Ui(Context& ctx, Rect max_rect, Id id)
    : ctx_(&ctx), max_rect_(max_rect), clip_(max_rect), id_(id), cursor_(max_rect.min) {}

Style& Ui::style_mut() {
  if (!style_) {
    style_ = std::make_shared<Style>(ctx_->style());
  } else if (style_.use_count() > 1) {
    style_ = std::make_shared<Style>(*style_);  // a child's change stays in the child
  }
  return *style_;
}

Vec2 Ui::available_size() const { return {max_rect_.max.x - cursor_.x, max_rect_.max.y - cursor_.y}; }

Response Ui::allocate(Vec2 size, Sense sense) {
  Rect rect = Rect::from_min_size(cursor_, size);
  const Spacing& sp = style().spacing;
  if (horizontal_) {
    cursor_.x += size.x + sp.item_spacing.x;
    row_height_ = std::max(row_height_, size.y);
  } else {
    cursor_.y += size.y + sp.item_spacing.y;
  }
  return interact(rect, id_.with(std::uint64_t(counter_++)), sense);
}

Response Ui::interact(Rect rect, Id id, Sense sense) { return interact(rect, id, sense, TabStop::Yes); }

Response Ui::interact(Rect rect, Id id, Sense sense, TabStop tab_stop) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  ImGuiID iid = imgui_id(id);
  ImGui::ItemAdd(ImRect(rect.min.x, rect.min.y, rect.max.x, rect.max.y), iid);
  // ImGui 1.86 drops the active (pressed) widget at the next frame unless it is kept alive:
  // without this a press held across a frame, a person's click, never clicked.
  ImGui::KeepAliveID(iid);
  // Only the part inside the region's clip senses the pointer: a clipped table cell's text does
  // not take the hover from its neighbour.
  const Rect sensed = rect.intersect(clip_);
  ImRect bb(sensed.min.x, sensed.min.y, sensed.max.x, sensed.max.y);
  if (sense != Sense::Hover) ctx_->inner().interactive.push_back(rect);
  if (!enabled_) return r;
  if (sense == Sense::Hover) {
    r.hovered = ImGui::ItemHoverable(bb, iid);
    return r;
  }
  const bool stop = tab_stop == TabStop::Yes;
  if (stop) ctx_->tab_stop(id, rect);
  bool hovered = false;
  bool held = false;
  r.clicked = ImGui::ButtonBehavior(bb, iid, &hovered, &held);
  if (r.clicked && stop) ctx_->request_focus(id);
  if (stop && ctx_->take_activation(id)) r.clicked = true;
  r.hovered = hovered;
  r.pressed = held;
  r.has_focus = ctx_->focused() == id;
  if (r.has_focus && ctx_->focus_visible()) {
    // Painted at the end of the pass into this region's own layer, over the widget's own fill
    // and under whatever floats above the region.
    ctx_->inner().focus_ring = Context::Inner::Ring{rect, clip_, ImGui::GetWindowDrawList(), visuals().selection_fill};
  }
  r.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (r.clicked) {
    ImVec2 p = ImGui::GetIO().MousePos;
    if (ImGui::IsMousePosValid(&p)) r.interact_pointer_pos = Vec2{p.x, p.y};
  }
  return r;
}

Response Ui::window_drag_area(Rect rect, Id id) {
  ctx_->set_drag_area(rect);
  // Not one of the rectangles that keep their presses from the system.
  auto& interactive = ctx_->inner().interactive;
  std::size_t before = interactive.size();
  Response r = interact(rect, id, Sense::Click, TabStop::No);
  interactive.resize(before);
  // A busy window reads both presses of a double-click it handed to the system only after they
  // were let go, as plain ones, and the context's own count would toggle the window back.
  if (ctx_->inner().drag_double_click_just_reported) r.double_clicked = false;
  if (auto at = ctx_->inner().drag_double_click; at && rect.contains(*at) && enabled_) r.double_clicked = true;
  return r;
}

void Ui::add_space(float points) {
  if (horizontal_) {
    cursor_.x += points;
  } else {
    cursor_.y += points;
  }
}

void Ui::horizontal(const std::function<void(Ui&)>& body) {
  Ui row(*ctx_, {cursor_, max_rect_.max}, id_.with(std::uint64_t(counter_++)));
  row.horizontal_ = true;
  row.enabled_ = enabled_;
  row.style_ = style_;
  body(row);
  float h = row.row_height_;
  cursor_.y += h + style().spacing.item_spacing.y;
}

void Ui::child(Rect rect, const std::function<void(Ui&)>& body) {
  Ui inner(*ctx_, rect, id_.with(std::uint64_t(counter_++)));
  inner.clip_ = clip_.intersect(rect);
  inner.enabled_ = enabled_;
  inner.style_ = style_;
  body(inner);
}

Response Ui::label(std::string_view text, TextStyle text_style, std::optional<Color32> color) {
  Color32 c = color.value_or(visuals().text_color());
  Galley g = ctx_->layout(LayoutJob::single(std::string(text), style().font(text_style), c));
  Response r = allocate(g.size, Sense::Hover);
  painter().galley(r.rect.min, g);
  ctx_->access_node(AccessNode::of(Role::Label, std::string(text), r.rect, r.id));
  return r;
}

}  // namespace tovik_window
