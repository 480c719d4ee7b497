#include "tovik_ui/modal.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tovik_ui/paint.hpp"

namespace tovik_ui::modal {
namespace {

using tovik_window::Color32;

const Id BASE = Id::of("tovik_ui::modal");
const Id ORDER_KEY = BASE.with("order");
// Where a frame goes on its first pass, before its size is known: out of sight.
constexpr float AWAY = -100000;

Id size_key(Id modal) { return modal.with("tovik_ui::modal::size"); }
Id seen_key(Id modal) { return modal.with("tovik_ui::modal::seen"); }

// The modals shown in one pass, front last.
struct Order {
  int pass = -1;
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> before;  // those of the pass before
};

std::string window_name(const char* kind, Id id) { return std::string("##modal-") + kind + std::to_string(id.value); }

void begin_layer(const std::string& name, Vec2 pos, Vec2 size, bool focus) {
  ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y));
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));  // 0 would mean "fit"
  if (focus) ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

bool front_in_pass_before(const Order& order, Id id) {
  const auto it = std::find(order.before.begin(), order.before.end(), id.value);
  return it == order.before.end() || it + 1 == order.before.end();
}

}  // namespace

Id id(std::string_view word, std::string_view key) { return BASE.with(word).with(key); }

popup::Frame dialog_frame(const Style& style, float margin) {
  popup::Frame f;
  f.margin = margin;
  f.fill = style.visuals.window_fill;
  f.stroke = style.visuals.window_stroke;
  f.shadow = style.visuals.window_shadow;
  return f;
}

Shown show(Context& ctx, Id id, const popup::Frame& frame, const std::function<void(Area&)>& body) {
  Shown shown;
  shown.id = id;
  shown.popup_was_open = popup::any_open(ctx);

  const int pass = popup::pass_number();
  Order order = ctx.temp_get<Order>(ORDER_KEY).value_or(Order{});
  if (order.pass != pass) {
    order.before = order.pass == pass - 1 ? order.ids : std::vector<std::uint64_t>{};
    order.ids.clear();
    order.pass = pass;
  }
  shown.topmost = front_in_pass_before(order, id);
  order.ids.push_back(id.value);
  ctx.temp_insert(ORDER_KEY, order);

  // A modal that was not shown in the pass before appears now: it takes the keyboard focus.
  const auto seen = ctx.temp_get<int>(seen_key(id));
  const bool appearing = !seen || *seen != pass - 1;
  ctx.temp_insert(seen_key(id), pass);

  const Rect content = ctx.screen_rect();

  // The backdrop: every press outside the frame lands on it.
  begin_layer(window_name("backdrop", id), content.min, content.size(), false);
  {
    tovik_window::Ui ui(ctx, content, id.with("backdrop"));
    ui.painter().rect_filled(content, BACKDROP);
    const Response r = ui.interact(content, id.with("backdrop"), Sense::Click, tovik_window::TabStop::No);
    shown.backdrop_clicked = r.clicked;
  }
  // A press on the backdrop gives it the keyboard; the frame takes it back once the press is over
  // (taking it during the press would cancel the backdrop's click).
  const bool backdrop_has_keys = GImGui->NavWindow == ImGui::GetCurrentWindow() && !ImGui::IsMouseDown(0);
  ImGui::End();

  const float inset = frame.margin + frame.stroke.width;
  // After the fonts were baked again (a zoom) the remembered size is stale: measure again out of sight.
  const auto size = appearing || ctx.font_frame() ? std::nullopt : ctx.temp_get<Vec2>(size_key(id));
  const Vec2 at = size ? Vec2{std::round(content.center().x - size->x / 2), std::round(content.center().y - size->y / 2)}
                       : Vec2{AWAY, AWAY};
  const Vec2 whole = size.value_or(Vec2{content.width(), content.height()});
  const Rect rect = Rect::from_min_size(at, whole);
  shown.frame = rect;

  begin_layer(window_name("frame", id), at, whole, appearing || backdrop_has_keys);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The window clips to its own rectangle; the shadow reaches outside it.
  const Rect extent = tovik_window::shadow_extent(rect, frame.shadow);
  const Rect around{{std::min(rect.min.x, extent.min.x), std::min(rect.min.y, extent.min.y)},
                    {std::max(rect.max.x, extent.max.x), std::max(rect.max.y, extent.max.y)}};
  list->PushClipRect(ImVec2(around.min.x, around.min.y), ImVec2(around.max.x, around.max.y), false);
  tovik_window::Painter(ctx, around).shadow(rect, frame.shadow);
  list->PopClipRect();
  const tovik_window::Painter painter(ctx, rect);
  paint::boxed(painter, rect, frame.fill);
  Vec2 used;
  {
    const Rect inner = Rect::from_min_size(rect.min + Vec2{inset, inset},
                                           {std::max(0.0f, content.width() - 2 * inset),
                                            std::max(0.0f, content.height() - 2 * inset)});
    tovik_window::Ui ui(ctx, inner, id.with("body"));
    Area area(ui, inner, Flow::TopDown, "modal");
    // Tab stays among the front modal's widgets.
    const Id outer_scope = ctx.set_focus_scope(id);
    body(area);
    ctx.set_focus_scope(outer_scope);
    const Rect u = area.used();
    used = {std::max(0.0f, u.max.x - inner.min.x), std::max(0.0f, u.max.y - inner.min.y)};
  }
  paint::boxed(painter, rect, Color32::transparent(), frame.stroke);
  ImGui::End();

  const Vec2 measured{std::ceil(used.x + 2 * inset), std::ceil(used.y + 2 * inset)};
  if (!size || *size != measured) ctx.request_repaint();  // placed by the new size in the next pass
  ctx.temp_insert(size_key(id), measured);
  return shown;
}

bool take_escape(Context& ctx, const Shown& shown) {
  using tovik_window::Key;
  using tovik_window::Modifiers;
  if (!shown.topmost || shown.popup_was_open) return false;
  if (!ctx.consume_key(Modifiers::NONE, Key::Escape)) return false;
  // ImGui keeps its own key state: there the press now looks held since before this pass, so no
  // widget drawn later takes it either.
  const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
  if (ImGui::IsKeyPressed(escape, false)) {
    ImGui::GetIO().KeysDownDuration[escape] = std::max(ImGui::GetIO().DeltaTime, 1e-3f);
  }
  return true;
}

}  // namespace tovik_ui::modal
