#include "tovik_ui/text_field.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "tovik_ui/paint.hpp"

namespace tovik_ui::text_field {
namespace {

using tovik_window::AccessNode;
using tovik_window::Color32;
using tovik_window::Role;
using tovik_window::Shape;

ImVec4 color4(Color32 c) {
  const tovik_window::Straight s = tovik_window::to_straight(c);
  return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

ImGuiID imgui_id(Id id) { return ImGuiID(id.value ^ (id.value >> 32)) | 1u; }

// The text as it stood when the current editing began.
Id began_key(Id field) { return field.with("tovik_ui::text_field::began"); }

}  // namespace

Edited show(Area& area, std::string& text, const TextField& field) {
  Context& ctx = area.ctx();
  const Style& style = area.style();
  const tovik_window::Visuals& v = style.visuals;
  const tovik_window::FontId font = field.font.value_or(style.font(tovik_window::TextStyle::Body));
  auto [imfont, scale] = ctx.imgui_font(font);
  const float font_px = imfont->FontSize * scale;

  const float height = std::max(field.min_height, std::ceil(font_px + 2 * field.margin.y));
  const float width = std::max(0.0f, field.width.value_or(area.available_size().x));
  const Rect rect = area.reserve({width, height});
  const tovik_window::Painter painter = area.painter();
  paint::boxed(painter, rect, v.text_edit_bg_color);

  const Color32 text_color = v.text_color();
  const Color32 hint_color = v.widgets.noninteractive.fg_stroke.color;
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  // ImGui applies its global scale (the zoom's inverse) itself; `scale` already holds it.
  const float saved_scale = imfont->Scale;
  imfont->Scale = saved_scale * scale / ImGui::GetIO().FontGlobalScale;
  ImGui::PushFont(imfont);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(field.margin.x, (height - font_px) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, color4(text_color));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, color4(hint_color));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, color4(v.selection_fill.scaled(0.45f)));
  const bool enabled = area.enabled();
  if (!enabled) ImGui::BeginDisabled();
  ImGui::PushOverrideID(imgui_id(field.id));
  // A tab stop like every other control: typing starts where Tab lands, and Tab (which the field
  // never types) moves on and leaves the text.
  const ImGuiID text_id = ImGui::GetID("##text");
  if (enabled) {
    ctx.tab_stop(field.id, rect);
    const bool was_active = ImGui::GetActiveID() == text_id;
    // Escape ends the editing and keeps what was typed: ImGui would put back the text the edit
    // began with. After an edit the field takes that Escape, so a dialog that closes on Escape
    // waits for a second one rather than dropping the typing with the first.
    const bool escape = was_active && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (was_active && (escape || ctx.focused() != field.id)) {
      const auto began = ctx.temp_get<std::string>(began_key(field.id));
      if (escape && began && *began != text) ctx.consume_key(tovik_window::Modifiers::NONE, tovik_window::Key::Escape);
      ImGui::ClearActiveID();
    } else if (!was_active && (ctx.focus_arrived(field.id) || field.take_focus)) {
      if (field.take_focus) ctx.request_focus(field.id);
      GImGui->NavActivateInputId = text_id;
    }
    if (!was_active) ctx.temp_insert(began_key(field.id), text);
  }
  ImGui::SetNextItemWidth(width);
  Edited out;
  out.changed = ImGui::InputTextWithHint("##text", field.hint.c_str(), &text);
  ctx.note_missing_glyphs(text, font);
  const bool active = ImGui::IsItemActive();
  if (active && ctx.focused() != field.id) ctx.request_focus(field.id);
  // Where ImGui put the caret this pass (its input-method position: a point left of the caret's
  // top): an input method's candidate window opens beside it, its composition shows there.
  std::optional<Rect> caret;
  if (active && enabled && GImGui->PlatformImePos.x != FLT_MAX) {
    const Vec2 top{GImGui->PlatformImePos.x + 1, GImGui->PlatformImePos.y};
    caret = Rect{top, {top.x + 1, top.y + font_px}};
    ctx.set_text_cursor(*caret);
  }
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImGui::PopID();
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
  imfont->Scale = saved_scale;
  ImGui::SetCursorScreenPos(saved);

  const tovik_window::Stroke outline = active    ? tovik_window::Stroke{1, v.selection_fill}
                                       : hovered ? v.widgets.hovered.bg_stroke
                                                 : v.widgets.inactive.bg_stroke;
  paint::boxed(painter, rect, Color32::transparent(), outline);
  // Text an input method is composing, not typed yet: underlined at the caret, over what follows.
  if (caret && !ctx.composition().empty()) {
    const tovik_window::Painter inside = painter.with_clip(rect);
    const Vec2 size{ctx.text_size(ctx.composition(), font).x, font_px};
    const Rect box = Rect::from_min_size(caret->min, size);
    inside.rect_filled(box, v.text_edit_bg_color);
    inside.text(box.min, ctx.composition(), font, text_color);
    inside.line({box.min.x, box.max.y - 0.5f}, {box.max.x, box.max.y - 0.5f}, 1, text_color);
  }

  // What the toolkit drew inside, for the recording.
  if (ctx.recording()) {
    const bool showing_hint = text.empty();
    Shape s = Shape::of(Shape::Kind::Text, showing_hint ? hint_color : text_color);
    s.text = showing_hint ? field.hint : text;
    s.font = font;
    const Vec2 at{rect.min.x + field.margin.x, rect.min.y + (height - font_px) / 2};
    s.rect = Rect::from_min_size(at, {ctx.text_size(s.text, font).x, font_px});
    ctx.record_shape(std::move(s));
  }

  Response& r = out.response;
  r.id = field.id;
  r.rect = rect;
  r.hovered = hovered;
  r.has_focus = active;
  r.clicked = clicked;
  r.enabled = enabled;
  AccessNode node = AccessNode::of(Role::TextField, field.access_label.empty() ? field.hint : field.access_label, rect,
                                   field.id);
  node.value_text = text;
  node.enabled = enabled;
  node.hovered = hovered;
  node.labelled_by = field.labelled_by;
  ctx.access_node(std::move(node));
  return out;
}

}  // namespace tovik_ui::text_field
