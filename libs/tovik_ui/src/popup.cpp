#include "tovik_ui/popup.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "tovik_ui/paint.hpp"

namespace tovik_ui::popup {
namespace {

const Id OPEN_KEY = Id::of("tovik_ui::popup::open");

Id shown_key(Id area) { return area.with("tovik_ui::popup::shown"); }
Id content_key(Id area) { return area.with("tovik_ui::popup::content"); }

std::string window_name(const char* kind, Id id) { return std::string("##") + kind + std::to_string(id.value); }

void paint_shadow(const Painter& painter, Rect rect, const tovik_window::Shadow& shadow) {
  if (shadow.color.a == 0) return;
  // Layers of decreasing strength out to the blur radius.
  constexpr int LAYERS = 6;
  const Rect base{rect.min + shadow.offset, rect.max + shadow.offset};
  for (int i = LAYERS; i >= 1; --i) {
    const float grow = shadow.spread + shadow.blur * 0.5f * float(i) / LAYERS;
    painter.rect_filled(base.expand(grow), shadow.color.scaled(1.0f / LAYERS));
  }
}

}  // namespace

bool is_open(Context& ctx, Id popup) { return ctx.temp_get<Id>(OPEN_KEY) == popup; }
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

Rect show_area(Context& ctx, Id id, Vec2 pos, float width, float first_height, const Frame& frame,
               const std::function<void(Area&)>& body) {
  const auto content = ctx.temp_get<float>(content_key(id));
  const float inset = frame.margin + frame.stroke.width;
  const float height = content ? *content + 2 * inset : first_height;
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
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(rect.min.x - 64, rect.min.y - 64), ImVec2(rect.max.x + 64, rect.max.y + 64), false);
  const Painter painter(ctx, rect);
  paint_shadow(painter, rect, frame.shadow);
  paint::boxed(painter, rect, frame.fill);
  list->PopClipRect();
  float used = 0;
  {
    tovik_window::Ui ui(ctx, rect.shrink(inset), id.with("body"));
    Area area(ui, rect.shrink(inset));
    body(area);
    used = area.used().max.y - (rect.min.y + inset);
  }
  paint::boxed(painter, rect, tovik_window::Color32::transparent(), frame.stroke);
  ImGui::End();
  ctx.temp_insert(content_key(id), std::max(0.0f, used));
  ctx.temp_insert(shown_key(id), Shown{rect, pass_number()});
  return rect;
}

void scroll_area(Area& area, Id id, float max_height, const std::function<void(Area&)>& body) {
  Context& ctx = area.ctx();
  const float width = area.available_size().x;
  const auto content = ctx.temp_get<float>(content_key(id));
  const float height = std::max(0.0f, std::min(max_height, content.value_or(max_height)));
  const Rect slot = area.reserve({width, height});
  ImGui::SetCursorScreenPos(ImVec2(slot.min.x, slot.min.y));
  const std::string name = window_name("scroll", id);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(name.c_str(), ImVec2(width, height), false, ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  const ImVec2 origin = ImGui::GetCursorScreenPos();  // moved up by the scroll offset
  const float bar = ImGui::GetCurrentWindow()->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0;
  float used = 0;
  area.ui().child(Rect{{origin.x, origin.y}, {origin.x + width - bar, origin.y + 1e6f}}, [&](tovik_window::Ui& inner) {
    Area content_area(inner, Rect{{origin.x, origin.y}, {origin.x + width - bar, origin.y + 1e6f}}, Flow::TopDown,
                      "scroll");
    body(content_area);
    used = content_area.used().max.y - origin.y;
  });
  ImGui::Dummy(ImVec2(width - bar, std::max(0.0f, used)));
  ImGui::EndChild();
  ctx.temp_insert(content_key(id), std::max(0.0f, used));
}

bool has_focus(Context&, Id area) {
  const ImGuiWindow* focused = GImGui->NavWindow;
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name("popup", area).c_str());
  return focused != nullptr && window != nullptr && focused->RootWindow == window;
}

}  // namespace tovik_ui::popup
