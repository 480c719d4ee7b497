#include "tovik_ui/popup.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tovik_ui/paint.hpp"

namespace tovik_ui::popup {
namespace {

const Id OPEN_KEY = Id::of("tovik_ui::popup::open");

Id shown_key(Id area) { return area.with("tovik_ui::popup::shown"); }
Id content_key(Id area) { return area.with("tovik_ui::popup::content"); }

std::string window_name(const char* kind, Id id) { return std::string("##") + kind + std::to_string(id.value); }

Id offset_key(Id area) { return area.with("tovik_ui::popup::offset"); }
Id target_key(Id area) { return area.with("tovik_ui::popup::target"); }

// The scroll offset on one axis that shows [lo, hi] (screen positions at `offset`) inside the
// visible [from, to], moving as little as it can; a stop larger than the view shows its start.
float into_view(float offset, float lo, float hi, float from, float to, float max_offset) {
  float next = offset;
  if (hi > to) next += hi - to;
  const float top = lo - (next - offset);  // where the start lands after that
  if (top < from) next += top - from;
  return std::clamp(next, 0.0f, max_offset);
}

Rect bounding(Rect a, Rect b) {
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)}, {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

}  // namespace

bool is_open(Context& ctx, Id popup) { return ctx.temp_get<Id>(OPEN_KEY) == popup; }
bool any_open(Context& ctx) { return ctx.temp_get<Id>(OPEN_KEY).has_value(); }
void open(Context& ctx, Id popup) { ctx.temp_insert(OPEN_KEY, popup); }
void close(Context& ctx) { ctx.temp_remove(OPEN_KEY); }

int pass_number() { return ImGui::GetFrameCount(); }

std::optional<Shown> last_shown(Context& ctx, Id area) { return ctx.temp_get<Shown>(shown_key(area)); }

bool shown_in_previous_pass(Context& ctx, Id area) {
  const auto s = last_shown(ctx, area);
  return s && s->frame == pass_number() - 1;
}

Frame Frame::popup(const Style& style) {
  Frame f;
  f.margin = style.spacing.menu_margin.top;
  f.fill = style.visuals.window_fill;
  f.stroke = style.visuals.window_stroke;
  f.shadow = style.visuals.popup_shadow;
  return f;
}

namespace {

// Shows the area at `height`; `settled` tells whether that height is its content's already.
Rect show_at(Context& ctx, Id id, Vec2 pos, float width, float height, bool settled, const Frame& frame,
             const std::function<void(Area&)>& body) {
  const float inset = frame.margin + frame.stroke.width;
  ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y));
  ImGui::SetNextWindowSize(ImVec2(width, std::max(1.0f, height)));  // 0 would mean "fit"
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  const std::string name = window_name("popup", id);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const Rect rect = Rect::from_min_size(pos, {width, height});
  // The window clips to its own rectangle; its shadow reaches outside it.
  const Rect reach = bounding(rect, tovik_window::shadow_extent(rect, frame.shadow));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(reach.min.x, reach.min.y), ImVec2(reach.max.x, reach.max.y), false);
  Painter(ctx, reach).shadow(rect, frame.shadow);
  list->PopClipRect();
  const Painter painter(ctx, rect);
  paint::boxed(painter, rect, frame.fill);
  float used = 0;
  {
    tovik_window::Ui ui(ctx, rect.shrink(inset), id.with("body"));
    Area area(ui, rect.shrink(inset));
    body(area);
    used = area.used().max.y - (rect.min.y + inset);
  }
  paint::boxed(painter, rect, tovik_window::Color32::transparent(), frame.stroke);
  ImGui::End();
  // Shown at another height than its content now takes (its first showing, or content that grew or
  // shrank), it is drawn again at once: in a window left alone no other frame would come to fit it.
  if (!settled || height != std::max(0.0f, used) + 2 * inset) ctx.request_repaint();
  ctx.temp_insert(content_key(id), std::max(0.0f, used));
  ctx.temp_insert(shown_key(id), Shown{rect, pass_number()});
  return rect;
}

}  // namespace

Rect show_area(Context& ctx, Id id, Vec2 pos, float width, float first_height, const Frame& frame,
               const std::function<void(Area&)>& body) {
  const auto content = ctx.temp_get<float>(content_key(id));
  const float inset = frame.margin + frame.stroke.width;
  return show_at(ctx, id, pos, width, content ? *content + 2 * inset : first_height, content.has_value(), frame, body);
}

Rect show_area_sized(Context& ctx, Id id, Vec2 pos, Vec2 size, const Frame& frame,
                     const std::function<void(Area&)>& body) {
  return show_at(ctx, id, pos, size.x, size.y, true, frame, body);
}

void scroll_area(Area& area, Id id, float max_height, const std::function<void(Area&)>& body) {
  Scroll scroll;
  scroll.max_height = max_height;
  scroll_area(area, id, scroll, body);
}

void scroll_area(Area& area, Id id, const Scroll& scroll, const std::function<void(Area&)>& body) {
  Context& ctx = area.ctx();
  const Vec2 available = area.available_size();
  const float width = std::max(0.0f, available.x);
  const auto content = ctx.temp_get<Vec2>(content_key(id));
  float height = 0;
  if (scroll.fill) {
    height = std::max(0.0f, available.y);
  } else {
    height = std::max(0.0f, std::min(scroll.max_height, content ? content->y : scroll.max_height));
    if (!std::isfinite(height)) height = std::max(0.0f, available.y);
  }
  const Rect slot = area.reserve({width, height});

  // A position to come back to: one asked for, or the one kept when the area was not shown in the
  // pass before (ImGui keeps it itself while the area stays on screen).
  std::optional<Vec2> restore = ctx.temp_get<Vec2>(target_key(id));
  ctx.temp_remove(target_key(id));
  if (!restore && !shown_in_previous_pass(ctx, id)) restore = ctx.temp_get<Vec2>(offset_key(id));
  if (restore) ImGui::SetNextWindowScroll(ImVec2(restore->x, restore->y));

  ImGui::SetCursorScreenPos(ImVec2(slot.min.x, slot.min.y));
  const std::string name = window_name("scroll", id);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(name.c_str(), ImVec2(width, std::max(1.0f, height)), false,
                    ImGuiWindowFlags_NoSavedSettings | (scroll.sideways ? ImGuiWindowFlags_HorizontalScrollbar : 0));
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = ImGui::GetCursorScreenPos();  // moved up and left by the scroll offset
  const float bar = window->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0;
  const Rect visible{{window->InnerClipRect.Min.x, window->InnerClipRect.Min.y},
                     {window->InnerClipRect.Max.x, window->InnerClipRect.Max.y}};
  const float content_width = std::max(0.0f, width - bar);
  const Rect inside{{origin.x, origin.y}, {origin.x + content_width, origin.y + 1e6f}};
  Vec2 used{0, 0};
  const std::size_t first_stop = ctx.tab_stop_count();
  area.ui().child(inside, [&](tovik_window::Ui& inner) {
    inner.set_clip_rect(inner.clip_rect().intersect(visible));
    Area content_area(inner, inside, Flow::TopDown, "scroll");
    body(content_area);
    const Rect u = content_area.used();
    used = {std::max(0.0f, u.max.x - origin.x), std::max(0.0f, u.max.y - origin.y)};
  });
  ImGui::Dummy(ImVec2(scroll.sideways ? std::max(content_width, used.x) : content_width, used.y));
  const Vec2 offset{ImGui::GetScrollX(), ImGui::GetScrollY()};
  ImGui::EndChild();
  // Tab or Shift+Tab that lands on a stop in here brings it into view from the next pass.
  const auto focused = ctx.focused();
  if (focused && ctx.focus_arrived(*focused)) {
    if (const auto stop = ctx.tab_stop_rect(*focused, first_stop)) {
      const Vec2 wanted{scroll.sideways ? into_view(offset.x, stop->min.x, stop->max.x, visible.min.x, visible.max.x,
                                                    std::max(0.0f, used.x - visible.width()))
                                        : offset.x,
                        into_view(offset.y, stop->min.y, stop->max.y, visible.min.y, visible.max.y,
                                  std::max(0.0f, used.y - visible.height()))};
      if (wanted != offset) {
        ctx.temp_insert(target_key(id), wanted);
        ctx.request_repaint();
      }
    }
  }
  ctx.temp_insert(content_key(id), used);
  ctx.temp_insert(offset_key(id), offset);
  ctx.temp_insert(shown_key(id), Shown{slot, pass_number()});
}

std::optional<Vec2> scroll_content(Context& ctx, Id id) { return ctx.temp_get<Vec2>(content_key(id)); }

Vec2 scroll_offset(Context& ctx, Id id) { return ctx.temp_get<Vec2>(offset_key(id)).value_or(Vec2{0, 0}); }
void scroll_to(Context& ctx, Id id, Vec2 offset) { ctx.temp_insert(target_key(id), offset); }

bool has_focus(Context&, Id area) {
  const ImGuiWindow* focused = GImGui->NavWindow;
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name("popup", area).c_str());
  return focused != nullptr && window != nullptr && focused->RootWindow == window;
}

}  // namespace tovik_ui::popup
