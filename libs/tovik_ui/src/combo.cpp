/*
 * Draws the selector's button and runs the popup list attached to it. `show` lays out and paints
 * the button, turns a click or Escape into opening or closing, then hands over to `Menu::show`,
 * which applies the closing rules, picks a side, draws the list and handles the mouse release.
 * What must last between passes (side, focus, press, tab stops, button state) lives in the
 * context's temporary memory under ids derived from the popup or the button. `Menu::show` has to
 * follow the button directly, because it asks ImGui about the last item.
 */
#include "tovik_ui/combo.hpp"

#include <imgui.h>

#include <algorithm>

#include "tovik_ui/paint.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"

namespace tovik_ui::combo {
namespace {

using tovik_window::AccessNode;
using tovik_window::LayoutJob;
using tovik_window::Role;
using tovik_window::TextStyle;

Id placement_key(Id popup) { return popup.with("tovik_ui::combo::placement"); }
Id focus_key(Id popup) { return popup.with("tovik_ui::combo::focus"); }
Id press_key(Id popup) { return popup.with("tovik_ui::combo::press"); }
Id held_key(Id popup) { return popup.with("tovik_ui::combo::held"); }
Id list_stops_key(Id popup) { return popup.with("tovik_ui::combo::list-stops"); }
Id state_key(Id button) { return button.with("tovik_ui::combo::state"); }

// Stored as an int; `Idle` has to stay 0, the value read when nothing is remembered.
enum class State : int { Idle, Hovered, Active };

// The window's content area: the whole screen of the pass.
Rect content_area(const Context& ctx) {
  const Vec2 size = ctx.input().screen_size.value_or(Vec2{0, 0});
  return {{0, 0}, size};
}

// Menu margin above and below plus the border twice.
float frame_overhead(const Style& style) {
  return style.spacing.menu_margin.top + style.spacing.menu_margin.bottom + 2 * style.visuals.window_stroke.width;
}

Rect placed(Placement p, Rect button, Vec2 size) {
  // Above, the popup's bottom edge touches the button's top, so the height must be known; below,
  // it does not matter.
  const Vec2 at = p == Placement::Below ? Vec2{button.min.x, button.max.y} : Vec2{button.min.x, button.min.y - size.y};
  return Rect::from_min_size(at, size);
}

bool inside(Rect outer, Rect r) {
  return r.min.x >= outer.min.x && r.min.y >= outer.min.y && r.max.x <= outer.max.x && r.max.y <= outer.max.y;
}

float space(Placement p, Rect button, Rect area) {
  return p == Placement::Below ? area.max.y - button.max.y : button.min.y - area.min.y;
}

// Tries below, then above, with the size last shown. A popup never shown counts as having no
// height, so it goes below whenever the button's lower edge lies inside the content area. Below is
// also the answer when neither side fits.
Placement best_placement(Menu& menu) {
  if (!menu.button_rect) return Placement::Below;
  const auto last = popup::last_shown(*menu.context, menu.popup_id);
  const Vec2 expected = last ? last->rect.size() : Vec2{menu.button_rect->width(), 0};
  const Rect area = content_area(*menu.context);
  if (inside(area, placed(Placement::Below, *menu.button_rect, expected))) return Placement::Below;
  if (inside(area, placed(Placement::Above, *menu.button_rect, expected))) return Placement::Above;
  return Placement::Below;
}

LayoutJob job_of(const StyledText& text, const tovik_window::FontId& font, Color32 color) {
  LayoutJob job;
  for (const TextPiece& p : text) {
    job.append(p.text, tovik_window::TextFormat{p.font.value_or(font), p.letter_spacing, p.color.value_or(color)});
  }
  return job;
}

std::string plain(const StyledText& text) {
  std::string out;
  for (const TextPiece& p : text) out += p.text;
  return out;
}

void close_it(Menu& menu) {
  if (menu.open != nullptr) {
    *menu.open = false;
  } else {
    popup::close(*menu.context);
  }
}

}  // namespace

ComboBox ComboBox::with(std::uint64_t id_salt, std::optional<StyledText> label) {
  ComboBox c;
  c.id_salt = id_salt;
  c.label = std::move(label);
  return c;
}

StyledText styled(std::string text) {
  TextPiece p;
  p.text = std::move(text);
  return {std::move(p)};
}

Id popup_id(Id button_id) { return button_id.with("popup"); }
Id list_id(Id popup) { return popup.with("list"); }

// `open` stays null, so the popup memory decides until the caller sets a flag. The context is only
// pointed to and must outlive the menu.
Menu Menu::with_popup(Id popup, Area& area, const Response& button) {
  Menu m;
  m.popup_id = popup;
  m.context = &area.ctx();
  m.button_id = button.id;
  m.button_rect = button.rect;
  m.max_height = area.style().spacing.combo_height;
  return m;
}

bool Menu::is_open() const { return open != nullptr ? *open : popup::is_open(*context, popup_id); }

// The side settles over two passes. In the first the popup has no recent height, so any old choice
// is dropped and a provisional side is returned with false. In the next the measured height
// decides, and the result is stored and returned until the popup closes. With `peek` an unsettled
// side is returned without being stored.
std::pair<Placement, bool> side(Menu& menu, bool peek) {
  Context& ctx = *menu.context;
  const Id key = placement_key(menu.popup_id);
  if (!menu.is_open() || !popup::shown_in_previous_pass(ctx, menu.popup_id)) {
    ctx.temp_remove(key);
    return {best_placement(menu), false};
  }
  if (auto remembered = ctx.temp_get<Placement>(key)) return {*remembered, true};
  Placement p = best_placement(menu);
  if (peek) return {p, false};
  const auto last = popup::last_shown(ctx, menu.popup_id);
  if (last && menu.button_rect) {
    const Rect area = content_area(ctx);
    const Placement mirrored = p == Placement::Below ? Placement::Above : Placement::Below;
    // This matters when neither side fits and the fallback was below: a popup 200 high with 90
    // free below and 150 above moves above.
    if (last->rect.height() > space(p, *menu.button_rect, area) &&
        space(mirrored, *menu.button_rect, area) > space(p, *menu.button_rect, area)) {
      p = mirrored;
    }
  }
  ctx.temp_insert(key, p);
  return {p, true};
}

bool moved_into(Context& ctx, Id area) {
  if (ImGui::IsMouseClicked(0) || ImGui::IsMouseReleased(0)) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    const auto shown = popup::last_shown(ctx, area);
    if (shown && shown->rect.contains({p.x, p.y})) return true;
  }
  return popup::has_focus(ctx, area);
}

void paint_default_icon(const Painter& painter, Rect rect, const WidgetVisuals& visuals) {
  const Vec2 c = rect.center();
  const float hw = rect.width() * 0.7f / 2;
  const float hh = rect.height() * 0.45f / 2;
  painter.convex_filled({{c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x, c.y + hh}}, visuals.fg_stroke.color);
}

bool Menu::show(float width, const StyleModifier& style_modifier, const std::function<void(Area&)>& content) {
  Context& ctx = *context;
  if (open != nullptr) {
    // The flag is cleared when focus leaves the button for somewhere outside the popup.
    const bool had_focus = ctx.temp_get<bool>(focus_key(popup_id)).value_or(false);
    const bool has_focus = ImGui::IsItemFocused();  // the button is the last item added
    ctx.temp_insert(focus_key(popup_id), has_focus);
    if (had_focus && !has_focus && !moved_into(ctx, popup_id)) *open = false;
  }
  // The keyboard taking the focus from the face or a choice to a stop outside both closes the list.
  const auto focused = ctx.focused();
  const auto list_stops = ctx.temp_get<std::vector<Id>>(list_stops_key(popup_id)).value_or(std::vector<Id>{});
  const bool holds = focused && (*focused == button_id ||
                                 std::find(list_stops.begin(), list_stops.end(), *focused) != list_stops.end());
  const bool held = ctx.temp_get<bool>(held_key(popup_id)).value_or(false);
  ctx.temp_insert(held_key(popup_id), holds);
  // Moving between the button and the choices keeps `holds` true, so the list stays. Losing focus
  // altogether does not close it either, since another stop must have received it. The stops
  // compared are those of the list's last showing.
  if (held && !holds && focused && ctx.focus_arrived(*focused) && is_open()) close_it(*this);
  if (!is_open()) {
    ctx.temp_remove(press_key(popup_id));  // a press seen while open ends with the popup
    ctx.temp_remove(list_stops_key(popup_id));
    return false;
  }

  const bool was_shown = popup::shown_in_previous_pass(ctx, popup_id);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Only a press made when the list was already up may close it on release. The click that opens
  // the list has its press recorded as false or not at all, so its own release does not shut the
  // list again.
  if (ImGui::IsMouseClicked(0)) ctx.temp_insert(press_key(popup_id), was_shown);

  const Style& style = ctx.style();
  float list_height = std::max(0.0f, max_height);
  Rect at = Rect::from_min_size(position.value_or(Vec2{0, 0}), {width, 0});
  if (!position) {
    const auto [placement, remembered] = side(*this, false);
    const Rect area = content_area(ctx);
    // Until the side is settled the list may use the height of the whole content area, which lets
    // it be measured first. After that it is held to its side: with a maximum of 200, 150 free and
    // 14 of frame, the list gets 136.
    float room = area.height();
    if (remembered && button_rect) room = space(placement, *button_rect, area);
    list_height = std::max(0.0f, std::min(max_height, room - frame_overhead(style)));
    const auto last = popup::last_shown(ctx, popup_id);
    const Vec2 size{width, last ? last->rect.height() : 0};
    at = placed(placement, button_rect.value_or(Rect{}), size);
  }
  // Stops registered from this index on belong to the list, which is how the slice of the tab
  // order below finds them; nothing else may add stops in between.
  const std::size_t first_stop = ctx.tab_stop_count();
  const auto body = [&](Area& area) {
    // The style has to change before the scroll area is built, so that the choices inherit it.
    if (style_modifier) style_modifier(area.style_mut());
    popup::scroll_area(area, list_id(popup_id), list_height, content);
  };
  // Placed by its caller, with its list measured in the pass before: as high as the list at once,
  // where the area's own memory of its height is a pass behind the list's.
  const Id list = list_id(popup_id);
  const auto measured = popup::scroll_content(ctx, list);
  const bool sized = position && measured && popup::shown_in_previous_pass(ctx, list);
  const Rect shown =
      sized ? popup::show_area_sized(ctx, popup_id, at.min, {width, std::min(list_height, measured->y) + frame_overhead(style)},
                                     popup::Frame::popup(style), body)
            : popup::show_area(ctx, popup_id, at.min, width, list_height + frame_overhead(style), popup::Frame::popup(style), body);
  // The frame was sized from the old measurement, so another pass is needed to fit the new one.
  if (sized && popup::scroll_content(ctx, list) != measured) ctx.request_repaint();  // its items changed
  ctx.access_node(AccessNode::of(Role::List, "", shown));
  const std::vector<Id> order = ctx.tab_order();
  ctx.temp_insert(list_stops_key(popup_id), std::vector<Id>(order.begin() + std::ptrdiff_t(first_stop), order.end()));

  // The content has already run in this pass, so a choice gets to see the release before the list
  // closes. `CloseOnClick` closes wherever the release lands, `CloseOnClickOutside` only off the
  // popup, and `IgnoreClicks` not at all. The result is still true in the pass that closes it.
  if (ImGui::IsMouseReleased(0)) {
    const bool counts = ctx.temp_get<bool>(press_key(popup_id)).value_or(false);
    ctx.temp_remove(press_key(popup_id));
    const Vec2 p{mouse.x, mouse.y};
    // With a caller's flag, a release on the button is left to the caller, whose own toggle would
    // otherwise be undone or doubled here.
    const bool over_button = open != nullptr && button_rect && button_rect->contains(p);
    if (counts && !over_button &&
        (close_behavior == CloseBehavior::CloseOnClick ||
         (close_behavior == CloseBehavior::CloseOnClickOutside && !shown.contains(p)))) {
      close_it(*this);
    }
  }
  return true;
}

// Selectors in one area need different salts, because the popup and all remembered state derive
// from this id.
ComboResponse show_ui(const ComboBox& combo, Area& area, const std::function<void(Area&)>& content) {
  return show(area, area.id().with(combo.id_salt), combo, content);
}

ComboResponse show(Area& area, Id button_id, const ComboBox& combo, const std::function<void(Area&)>& content) {
  Context& ctx = area.ctx();
  const Id pid = popup_id(button_id);
  // Read once, before the click is handled, so the button is painted as it stood at the start of
  // the pass.
  const bool open = popup::is_open(ctx, pid);
  const WrapMode wrap = combo.wrap_mode.value_or(WrapMode::Extend);
  const Style& style = area.style();
  const tovik_window::WidgetStates& states = style.visuals.widgets;
  // The text must be laid out before the button can be sensed, since its size decides the
  // rectangle. Its colour and the marker therefore follow the state remembered from the last pass,
  // while the box uses the current one.
  const auto before = static_cast<State>(ctx.temp_get<int>(state_key(button_id)).value_or(0));
  const WidgetVisuals& marker = open                      ? states.open
                                : before == State::Hovered ? states.hovered
                                : before == State::Active  ? states.active
                                                           : states.inactive;

  const tovik_window::Spacing& sp = style.spacing;
  const Vec2 min_size{std::max(combo.width.value_or(sp.combo_width), sp.interact_size.x),
                      std::max(0.0f, sp.interact_size.y)};
  LayoutJob job = job_of(combo.selected_text, style.font(TextStyle::Button), marker.fg_stroke.color);
  if (wrap != WrapMode::Extend) {
    // The room for text comes from the minimum width, so wrapping starts there instead of widening
    // the button. A width of 100 with padding 4, icon spacing 4 and icon width 14 leaves 74.
    job.max_width = std::max(0.0f, min_size.x - 2 * sp.button_padding.x - sp.icon_spacing - sp.icon_width);
    if (wrap == WrapMode::Truncate) job.max_rows = 1;
  }
  const tovik_window::Galley text = ctx.layout(job);
  // Text kept on one line can push the button past its minimum: 120 points of text with those same
  // metrics need 146.
  const Vec2 button_size{std::max(min_size.x, 2 * sp.button_padding.x + text.size.x + sp.icon_spacing + sp.icon_width),
                         std::max(min_size.y, 2 * sp.button_padding.y + std::max(text.size.y, sp.icon_width))};
  std::optional<tovik_window::Galley> label;
  Vec2 total = button_size;
  if (combo.label) {
    label = ctx.layout(job_of(*combo.label, style.font(TextStyle::Body), style.visuals.text_color()));
    total = {button_size.x + sp.item_spacing.x + label->size.x, std::max(button_size.y, label->size.y)};
  }
  const Rect whole = area.reserve(total);
  // The sensed rectangle includes the label, so clicking the label opens the list too.
  Response r = area.interact(whole, button_id, Sense::Focusable);
  const Rect button = Rect::from_min_size(whole.min, button_size);

  const WidgetVisuals& now = open ? states.open : (r.pressed || r.has_focus) ? states.active
                                              : r.hovered                    ? states.hovered
                                                                             : states.inactive;
  const Painter painter = area.painter();
  paint::state_box(painter, button, now);
  const float cy = button.center().y;
  painter.galley({button.min.x + sp.button_padding.x, cy - text.size.y / 2}, text, now.fg_stroke.color);
  const Rect icon_rect = Rect{{button.max.x - sp.button_padding.x - sp.icon_width, cy - sp.icon_width / 2},
                              {button.max.x - sp.button_padding.x, cy + sp.icon_width / 2}}
                             .expand(marker.expansion);
  if (combo.icon) {
    combo.icon(area.ui(), icon_rect, marker, open);
  } else {
    paint_default_icon(painter, icon_rect, marker);
  }
  if (label) painter.galley({button.max.x + sp.item_spacing.x, whole.center().y - label->size.y / 2}, *label);
  ctx.temp_insert(state_key(button_id), static_cast<int>((r.pressed || r.has_focus) ? State::Active
                                                         : r.hovered                ? State::Hovered
                                                                                    : State::Idle));
  // Without a separate name, the label or else the shown choice serves as the name, and no value
  // is set.
  if (combo.access_label.empty()) {
    ctx.access_node(AccessNode::of(Role::ComboBox, combo.label ? plain(*combo.label) : plain(combo.selected_text), whole));
  } else {
    AccessNode node = AccessNode::of(Role::ComboBox, combo.access_label, whole);
    node.value_text = plain(combo.selected_text);
    ctx.access_node(std::move(node));
  }

  // A click takes precedence over Escape. Both are handled before the menu runs, so the list
  // appears or disappears in this same pass.
  if (r.clicked) {
    if (open) {
      popup::close(ctx);
    } else {
      popup::open(ctx, pid);
    }
  } else if (open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    popup::close(ctx);
  }

  Menu menu = Menu::with_popup(pid, area, r);
  // The response's rectangle may include the label; the popup is lined up with the button alone
  // and takes its width.
  menu.button_rect = button;
  menu.max_height = combo.height.value_or(sp.combo_height);
  menu.close_behavior = combo.close_behavior.value_or(CloseBehavior::CloseOnClick);
  const bool shown = menu.show(button.width(), combo.popup_style, content);
  return {r, shown};
}

}  // namespace tovik_ui::combo
