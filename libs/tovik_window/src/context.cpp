/*
 * Runs UI passes over an ImGui context that each Context owns. begin_pass() takes the raw input,
 * settles fonts and style, feeds the events one frame can hold and opens the frame; the body then
 * draws; end_pass() paints the focus ring, moves the focus, renders and hands back what the body
 * asked for. The shared state is Context::Inner: focus, held keys, deferred events and cached
 * images last across passes, while begin_pass() clears the rest. Widgets see positions divided by
 * the zoom, so the caret is multiplied back on its way out.
 */
#include "context_inner.hpp"

#include "atlas.hpp"

#include "tovik_window/ui.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace tovik_window {
namespace log = base::log;
namespace {

constexpr std::string_view CONTEXT_LOG_TARGET = "tovik_window::context";

// Textures of a pass without a window: ids only, nothing kept.
class NullTextures final : public TextureBackend {
 public:
  // The first id is 0x1001, well clear of 0, which TextureHandle::id() gives for an empty handle.
  TextureId upload(const ColorImage&, const TextureOptions&) override { return ++next_; }
  void free(TextureId) override {}

 private:
  TextureId next_ = 0x1000;
};

ImVec4 imgui_color4(Color32 c) {
  // ImGui takes straight alpha with channels from 0 to 1: a channel of 51 becomes 0.2.
  Straight s = to_straight(c);
  return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

// apply_key_map() and feed_events() must both go through this, or KeyMap would point at other
// KeysDown slots than the ones set. The key of value 0 sits in slot 1.
int imgui_key_index(Key key) { return int(key) + 1; }

}  // namespace

// ---- Id ----

Id Id::of(std::string_view text) { return Id{0xcbf29ce484222325ull}.with(text); }
// Folds the bytes into this id in the manner of FNV-1a, so the result depends on the parent as
// well as the text. The xor at the start marks each step: with("ab") is computed differently from
// with("a").with("b").
Id Id::with(std::string_view text) const {
  std::uint64_t h = value ^ 0x9E3779B97F4A7C15ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return Id{h};
}
Id Id::with(std::uint64_t n) const {
  std::uint64_t h = value ^ 0x9E3779B97F4A7C15ull;
  // Takes the eight bytes lowest first by shifting, so the id does not depend on the machine's
  // byte order: 258 feeds 2, then 1, then six zeros.
  for (int i = 0; i < 8; ++i) {
    h ^= (n >> (8 * i)) & 0xff;
    h *= 0x100000001b3ull;
  }
  return Id{h};
}

// ---- textures ----

TextureHandle::Entry::~Entry() {
  // Runs when the last handle to the entry goes. The weak reference lets a handle outlive its
  // backend; there is then nothing left to free.
  if (auto b = backend.lock()) b->free(id);
}
TextureId TextureHandle::id() const { return entry_ ? entry_->id : 0; }
Vec2 TextureHandle::size() const { return entry_ ? entry_->size : Vec2{}; }
const std::string& TextureHandle::name() const {
  // Static because a reference is returned and an empty handle has no entry to refer to.
  static const std::string empty;
  return entry_ ? entry_->name : empty;
}

// ---- the shared state ----

Context::Inner::Inner()
    : dark(Style::for_theme(Theme::Dark)),
      light(Style::for_theme(Theme::Light)),
      fonts(FontDefinitions::defaults()),
      textures(std::make_shared<NullTextures>()) {
  // Put back at the end, so that creating a Context during another one's pass does not divert that
  // pass's ImGui calls.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  // With these null ImGui keeps no settings or log file in the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // No keyboard navigation of ImGui's own: the context moves the focus through its tab stops, and
  // two focus systems would activate two widgets on one Space.
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  apply_key_map();
  ImGui::SetCurrentContext(previous);
}

void Context::Inner::apply_key_map() {
  // Works on ImGui's current context, which the caller has to set. Tab is mapped, but
  // feed_events() leaves its slot alone, so ImGui reads it as up.
  ImGuiIO& io = ImGui::GetIO();
  const std::pair<ImGuiKey_, Key> keys[] = {
      {ImGuiKey_Tab, Key::Tab},           {ImGuiKey_LeftArrow, Key::ArrowLeft}, {ImGuiKey_RightArrow, Key::ArrowRight},
      {ImGuiKey_UpArrow, Key::ArrowUp},   {ImGuiKey_DownArrow, Key::ArrowDown}, {ImGuiKey_PageUp, Key::PageUp},
      {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},           {ImGuiKey_End, Key::End},
      {ImGuiKey_Delete, Key::Delete},     {ImGuiKey_Backspace, Key::Backspace}, {ImGuiKey_Space, Key::Space},
      {ImGuiKey_Enter, Key::Enter},       {ImGuiKey_Escape, Key::Escape},       {ImGuiKey_A, Key::A},
      {ImGuiKey_C, Key::C},               {ImGuiKey_V, Key::V},                 {ImGuiKey_X, Key::X},
      {ImGuiKey_Y, Key::Y},               {ImGuiKey_Z, Key::Z},
  };
  for (auto [imgui_key, key] : keys) io.KeyMap[imgui_key] = imgui_key_index(key);
}

Context::Inner::~Inner() {
  // The cached images give their textures back while the backend and the ImGui context both still
  // exist.
  image_cache.clear();
  ImGui::DestroyContext(imgui);
}

void Context::Inner::ensure_fonts() {
  // A rebuild clears the atlas, and the draw lists of a running frame still point at its fonts. A
  // change made during a pass therefore waits for the next begin_pass().
  if (fonts_dirty && !in_pass) build_fonts();
}

float Context::Inner::raster_scale() const {
  // A ratio that is zero, negative, infinite or not a number counts as 1. Zoom 1.5 on a display of
  // ratio 2 gives 3 pixels a point.
  const float ppp = input.pixels_per_point > 0 && std::isfinite(input.pixels_per_point) ? input.pixels_per_point : 1;
  return zoom * ppp;
}

void Context::Inner::build_fonts() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // These entries point at fonts of the atlas that is about to be cleared.
  baked.clear();
  // Baked at the pixels they cover (a display scale above 1 too), so text is drawn crisp, never
  // stretched.
  const float z = raster_scale();
  baked_zoom = z;
  // Worked out even when prepared fonts are at hand: the comparison needs it, and so does the
  // pairing with the atlas' fonts below.
  const std::vector<atlas::Planned> plan = atlas::plan(fonts);
  // Fonts baked while the window opened, when they are these.
  bool built = prepared && prepared->zoom == z && atlas::same(prepared->plan, plan) &&
               prepared->baked.fonts.size() == plan.size() && atlas::restore(prepared->baked, *atlas);
  // Dropped whether it was used or not. A match is now copied into the atlas, and later builds
  // rasterize.
  prepared.reset();
  if (!built) built = atlas::build(plan, z, *atlas);
  if (built) {
    // Plan entry i is atlas font i: build() checks the count, and the condition above checks it
    // before restore().
    for (std::size_t i = 0; i < plan.size(); ++i) baked.push_back({plan[i].family, plan[i].size, atlas->Fonts[int(i)]});
  } else {
    log::warn(CONTEXT_LOG_TARGET, "the fonts could not be built; using the built-in font");
    // Clears away whatever the failed attempt added. The one fallback entry keeps `baked` from
    // being empty, which baked.front() relies on below and in imgui_font().
    atlas->Clear();
    ImFontConfig cfg;
    cfg.SizePixels = 13 * z;
    ImFont* f = atlas->AddFontDefault(&cfg);
    atlas->Build();
    baked.push_back({std::string(PROPORTIONAL), 13, f});
  }
  ImGui::GetIO().FontDefault = baked.front().font;
  // The upload has to happen here, since ClearTexData() below drops the pixels. Without an
  // uploader the atlas just gets a nonzero id.
  if (upload_font_texture) {
    upload_font_texture();
  } else {
    atlas->SetTexID(ImTextureID(std::uintptr_t(1)));
  }
  // This frees the atlas' copies of the font files, so another build has to add the fonts again,
  // as atlas::build() does after its own Clear().
  atlas->ClearInputData();
  atlas->ClearTexData();
  fonts_dirty = false;
  ImGui::SetCurrentContext(previous);
}

void Context::Inner::apply_style() {
  // A fixed preference wins, then the system's theme, then dark. theme() follows the same rule,
  // and the two must agree or ImGui's colors would differ from the theme the widgets are told.
  const Style& s = preference == ThemePreference::Light ? light
                   : preference == ThemePreference::Dark ? dark
                   : (input.system_theme.value_or(Theme::Dark) == Theme::Light ? light : dark);
  const Visuals& v = s.visuals;
  ImGuiStyle& st = ImGui::GetStyle();
  ImVec4* c = st.Colors;
  c[ImGuiCol_Text] = imgui_color4(v.text_color());
  c[ImGuiCol_TextDisabled] = imgui_color4(v.widgets.noninteractive.fg_stroke.color);
  c[ImGuiCol_WindowBg] = imgui_color4(v.panel_fill);
  // Child windows are transparent and show what lies behind them.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = imgui_color4(v.window_fill);
  c[ImGuiCol_Border] = imgui_color4(v.window_stroke.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = imgui_color4(v.text_edit_bg_color);
  c[ImGuiCol_FrameBgHovered] = imgui_color4(v.widgets.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = imgui_color4(v.widgets.active.bg_fill);
  c[ImGuiCol_Button] = imgui_color4(v.widgets.inactive.bg_fill);
  c[ImGuiCol_ButtonHovered] = imgui_color4(v.widgets.hovered.bg_fill);
  c[ImGuiCol_ButtonActive] = imgui_color4(v.widgets.active.bg_fill);
  c[ImGuiCol_Header] = imgui_color4(v.widgets.inactive.bg_fill);
  c[ImGuiCol_HeaderHovered] = imgui_color4(v.widgets.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = imgui_color4(v.widgets.active.bg_fill);
  c[ImGuiCol_ScrollbarBg] = imgui_color4(v.extreme_bg_color);
  c[ImGuiCol_ScrollbarGrab] = imgui_color4(v.widgets.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = imgui_color4(v.widgets.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = imgui_color4(v.widgets.active.bg_fill);
  c[ImGuiCol_TextSelectedBg] = imgui_color4(v.selection_fill);
  c[ImGuiCol_CheckMark] = imgui_color4(v.widgets.inactive.fg_stroke.color);
  st.WindowRounding = v.window_rounding;
  st.PopupRounding = v.menu_rounding;
  st.FrameRounding = v.widgets.inactive.rounding;
  st.ChildRounding = st.GrabRounding = st.ScrollbarRounding = st.TabRounding = 0;
  st.WindowBorderSize = v.window_stroke.width;
  st.PopupBorderSize = v.window_stroke.width;
  st.FrameBorderSize = v.widgets.inactive.bg_stroke.width;
  st.ItemSpacing = ImVec2(s.spacing.item_spacing.x, s.spacing.item_spacing.y);
  st.FramePadding = ImVec2(s.spacing.button_padding.x, s.spacing.button_padding.y);
  // ImGui has one padding for left and right and one for top and bottom, so the left and top
  // margins speak for both sides.
  st.WindowPadding = ImVec2(s.spacing.window_margin.left, s.spacing.window_margin.top);
  st.ScrollbarSize = s.spacing.scroll.bar_width;
  st.GrabMinSize = s.spacing.scroll.handle_min_length;
  st.ItemInnerSpacing = ImVec2(s.spacing.icon_spacing, s.spacing.icon_spacing);
}

namespace {

// ImGui's scroll of one wheel line inside a window: five lines of the default font.
float line_points(const Context::Inner& in) {
  const ImFont* font = ImGui::GetIO().FontDefault;
  float size = font != nullptr ? font->FontSize / in.baked_zoom : 13;
  return 5 * size;
}

// A wheel delta in lines of `line` points.
Vec2 wheel_lines(const InputEvent& e, float line, float page) {
  // For a wheel event `pos` holds the delta, not a place. With a line of 65 points, 130 points are
  // 2 lines, and one page of 650 points is 10.
  switch (e.unit) {
    case WheelUnit::Point: return e.pos * (1 / line);
    case WheelUnit::Line: return e.pos;
    case WheelUnit::Page: return e.pos * (page / line);
  }
  return e.pos;
}

// Feeds ImGui the events it can tell apart in one frame; the rest wait for the next pass.
void feed_events(Context::Inner& in, std::vector<InputEvent> events) {
  // ImGui's input arrays hold one state per key and button for a frame, so a press and its release
  // fed together would cancel out unseen. For press A, release A, move: the press is fed now,
  // while the release and the move wait.
  ImGuiIO& io = ImGui::GetIO();
  const float z = in.zoom;
  const float line = line_points(in);
  const float page = in.input.screen_size.value_or(Vec2{0, 0}).y / z;
  std::set<Key> keys;
  bool button_changed = false;
  bool wheel_fed = false;
  // Whether the event goes into this frame; the first that cannot waits with all after it.
  auto take = [&](const InputEvent& e) {
    const bool pointer = e.kind == InputEvent::Kind::PointerMoved || e.kind == InputEvent::Kind::PointerButton ||
                         e.kind == InputEvent::Kind::PointerGone;
    // A press is seen where it happened: the pointer's next move or button waits a frame.
    if (pointer && button_changed) return false;
    switch (e.kind) {
      case InputEvent::Kind::PointerMoved: io.MousePos = ImVec2(e.pos.x / z, e.pos.y / z); break;
      // ImGui's value for no mouse, so nothing counts as hovered.
      case InputEvent::Kind::PointerGone: io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); break;
      case InputEvent::Kind::PointerButton:
        button_changed = true;
        in.modifiers = e.modifiers;
        io.MousePos = ImVec2(e.pos.x / z, e.pos.y / z);
        // The button's value is used as ImGui's index, where 0 is left, 1 right and 2 middle.
        io.MouseDown[int(e.button)] = e.pressed;
        break;
      case InputEvent::Kind::Wheel: {
        Vec2 lines = wheel_lines(e, line, page);
        if (e.modifiers.ctrl || e.modifiers.command) {
          // Zoom, not scroll: the widgets never see it.
          if (std::isfinite(lines.y)) in.zoom_delta *= std::pow(1.1f, lines.y);
        } else {
          // A second scroll waits for the next pass; zooming by wheel has no such limit.
          if (wheel_fed) return false;
          wheel_fed = true;
          if (std::isfinite(lines.x) && std::isfinite(lines.y)) {
            io.MouseWheelH += lines.x;
            io.MouseWheel += lines.y;
          }
        }
        in.modifiers = e.modifiers;
        break;
      }
      case InputEvent::Kind::Key:
        // A second change of one key would overwrite the first in KeysDown, so a quick press and
        // release take two frames. Different keys can share one.
        if (keys.contains(e.key)) return false;
        keys.insert(e.key);
        in.modifiers = e.modifiers;
        // Tab belongs to the context's focus movement: ImGui never sees it, so no text field
        // types it and ImGui starts no tabbing of its own.
        if (e.key != Key::Tab) io.KeysDown[imgui_key_index(e.key)] = e.pressed;
        if (e.pressed) {
          // Tab is recorded here like the other keys, which is how move_focus() finds it.
          in.key_presses.push_back({e.key, e.modifiers});
          in.keys_down.insert(e.key);
        } else {
          in.keys_down.erase(e.key);
        }
        break;
      case InputEvent::Kind::Text:
        in.composition.clear();  // the composed text arrives typed
        io.AddInputCharactersUTF8(e.text.c_str());
        break;
      case InputEvent::Kind::Composition: in.composition = e.text; break;
      case InputEvent::Kind::Zoom:
        if (std::isfinite(e.zoom) && e.zoom > 0) in.zoom_delta *= e.zoom;
        break;
    }
    return true;
  };
  // take() refuses before it changes anything, so a refused event can be fed whole in the next
  // pass.
  std::size_t i = 0;
  while (i < events.size() && take(events[i])) ++i;
  in.deferred.assign(events.begin() + std::ptrdiff_t(i), events.end());
  // The last key, button or wheel event fed has set these modifiers; those of the raw input stand
  // when there was none. They thus fit the events of this frame even when later ones wait.
  io.KeyCtrl = in.modifiers.ctrl;
  io.KeyShift = in.modifiers.shift;
  io.KeyAlt = in.modifiers.alt;
  io.KeySuper = in.modifiers.mac_cmd;
}

}  // namespace

// Leaves this context current in ImGui for the body and for end_pass(), which must follow.
// Context::run() puts the former context back.
void begin_pass(Context& ctx, const RawInput& input) {
  Context::Inner& in = ctx.inner();
  ImGui::SetCurrentContext(in.imgui);
  in.input = input;
  bool rebake = in.raster_scale() != in.baked_zoom;
  // True when fonts already in use are about to change; a first build does not count, as nothing
  // is baked yet. It has to be read before ensure_fonts(), which clears the dirty flag and refills
  // `baked`.
  in.font_frame = !in.baked.empty() && (in.fonts_dirty || rebake);
  if (rebake) in.fonts_dirty = true;
  in.ensure_fonts();
  in.apply_style();
  ImGuiIO& io = ImGui::GetIO();
  const float z = in.zoom;
  Vec2 size = input.screen_size.value_or(Vec2{0, 0});
  // Size and framebuffer scale must multiply to the window's pixels: 1600 points at zoom 2 and
  // ratio 1.5 give a display of 800 and a scale of 3, so 2400 pixels.
  io.DisplaySize = ImVec2(size.x / z, size.y / z);
  float ppp = input.pixels_per_point > 0 ? input.pixels_per_point : 1;
  io.DisplayFramebufferScale = ImVec2(ppp * z, ppp * z);
  // Undoes the scale of the bake for layout: a font of 26 pixels baked at 2 measures 13 points.
  io.FontGlobalScale = 1 / in.baked_zoom;
  // ImGui asserts a positive delta after its first frame, so a missing or zero one becomes a
  // sixtieth of a second.
  io.DeltaTime = input.dt > 0 ? input.dt : 1.0f / 60;
  // Emptied before feed_events(), which fills it. The held keys are not emptied here, since a key
  // can stay down over many passes.
  in.key_presses.clear();
  in.tab_stops.clear();
  in.focus_ring.reset();
  in.focus_scope = {};
  in.front_scope = {};
  for (const InputEvent& e : input.events) {
    // The ring shows while the keyboard moves the focus; the pointer hides it.
    if (e.kind == InputEvent::Kind::PointerButton && e.pressed) in.focus_visible = false;
  }
  if (!input.focused) in.keys_down.clear();  // their releases go elsewhere
  in.modifiers = input.modifiers;
  in.drag_double_click.reset();
  if (input.drag_double_click) in.drag_double_click = *input.drag_double_click * (1 / z);
  in.drag_double_click_just_reported = input.drag_double_click_just_reported;
  // The neutral start for feed_events(), which multiplies into it.
  in.zoom_delta = 1;
  // What waited goes first, or a release could overtake its own press.
  std::vector<InputEvent> events = std::move(in.deferred);
  in.deferred.clear();
  events.insert(events.end(), input.events.begin(), input.events.end());
  feed_events(in, std::move(events));
  // When the input has no clock, time advances by the frame's delta and animations still run.
  in.time = input.time.value_or(in.time + io.DeltaTime);
  in.commands.clear();
  in.urls.clear();
  in.cursor = CursorIcon::Default;
  in.drag_area.reset();
  in.text_cursor.reset();
  in.resize_band = {};
  in.interactive.clear();
  in.shapes.clear();
  in.nodes.clear();
  {
    // This pass answers the requests made before it, so they are forgotten. The lock is the one
    // request_repaint_after() takes.
    std::lock_guard lock(in.repaint_mutex);
    in.pass_repaint.reset();
  }
  // From here until end_pass(), ensure_fonts() builds nothing and set_cursor() also reaches ImGui.
  in.in_pass = true;
  ImGui::NewFrame();
  // Deferred events need a pass even if no new input comes, or a quick click could stay half done.
  // This has to follow the reset above, which would wipe the request.
  if (in.font_frame || !in.deferred.empty()) ctx.request_repaint();
}

bool has_deferred_input(const Context& ctx) { return !ctx.inner().deferred.empty(); }

namespace {

// A Tab of this pass moves the focus to the next stop (Shift+Tab: the one before) of the front
// scope, round at the ends; from no stop of that scope it goes to the first (the last).
void move_focus(Context& ctx) {
  Context::Inner& in = ctx.inner();
  // An arrival lasts for one pass: set at the end of a pass, seen by the next body, and cleared
  // here unless another Tab moves on.
  in.focus_arrived = false;
  int step = 0;
  for (auto& p : in.key_presses) {
    // This runs after the body, so a widget that wants Tab for itself can take it first with
    // consume_key().
    if (p.key != Key::Tab || p.consumed) continue;
    if (p.modifiers.matches_exact(Modifiers::NONE)) {
      step = 1;
    } else if (p.modifiers.matches_exact(Modifiers::SHIFT)) {
      step = -1;
    } else {
      continue;
    }
    p.consumed = true;
  }
  if (step == 0) return;
  std::vector<Id> order;
  for (const auto& stop : in.tab_stops) {
    // A widget registered twice counts at its first place; otherwise the search below would find
    // the first again and Tab could not get past the second.
    if (stop.scope == in.front_scope && std::find(order.begin(), order.end(), stop.id) == order.end()) {
      order.push_back(stop.id);
    }
  }
  if (order.empty()) return;
  // A focused widget that was not drawn in this pass is not found either, and is treated like no
  // focus.
  const auto at = in.focused ? std::find(order.begin(), order.end(), *in.focused) : order.end();
  std::size_t next = 0;
  if (at == order.end()) {
    next = step > 0 ? 0 : order.size() - 1;
  } else {
    const std::size_t i = std::size_t(at - order.begin());
    // Adding the size before taking one away keeps the unsigned index from wrapping: with 3 stops,
    // going back from 0 gives (0 + 3 - 1) % 3 = 2.
    next = step > 0 ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
  }
  in.focused = order[next];
  in.focus_visible = true;
  in.focus_arrived = true;
  // The body has already run, so the new focus can be shown only by another pass.
  ctx.request_repaint();
}

// The focus ring: a 2-point outline inside the widget's edge.
void paint_focus_ring(Context& ctx) {
  const auto& ring = ctx.inner().focus_ring;
  if (!ring || ring->list == nullptr) return;
  constexpr float WIDTH = 2;
  const Rect clip = ring->clip.intersect(ring->rect);
  ring->list->PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
  // ImGui centers a stroke on its path, so the path moves in by half the width: for a left edge at
  // 10 it runs at 11 and the line covers 10 to 12.
  const float h = WIDTH / 2;
  const Straight c = to_straight(ring->color);
  ring->list->AddRect(ImVec2(ring->rect.min.x + h, ring->rect.min.y + h), ImVec2(ring->rect.max.x - h, ring->rect.max.y - h),
                      IM_COL32(c.r, c.g, c.b, c.a), 0, 0, WIDTH);
  ring->list->PopClipRect();
  // The ring was drawn straight into the draw list, so it is reported to the recording separately.
  Shape s = Shape::of(Shape::Kind::StrokeRect, ring->color);
  s.rect = ring->rect;
  s.width = WIDTH;
  s.clip = clip;
  ctx.record_shape(std::move(s));
}

}  // namespace

FullOutput end_pass(Context& ctx) {
  Context::Inner& in = ctx.inner();
  // Comes before move_focus(), so the ring belongs to the widget that was focused while it was
  // drawn, and before Render(), which closes the draw lists.
  paint_focus_ring(ctx);
  move_focus(ctx);
  ImGui::Render();
  in.in_pass = false;
  FullOutput out;
  // Copied, not moved: viewport_commands() and open_urls() still answer after the pass, until the
  // next one clears them.
  out.viewport_commands = in.commands;
  out.open_urls = in.urls;
  out.cursor = in.cursor;
  const float z = in.zoom;
  // Back to the window's own points: a caret at 100 with zoom 1.5 is reported at 150.
  if (in.text_cursor) out.text_cursor = Rect{in.text_cursor->min * z, in.text_cursor->max * z};
  // Composed text belongs to the field it was typed into: none takes text now, none is kept.
  if (!in.text_cursor) in.composition.clear();
  // Read at the end, because move_focus() above may have asked for a repaint.
  std::lock_guard lock(in.repaint_mutex);
  out.repaint_after = in.pass_repaint;
  return out;
}

// ---- Context ----

Context::Context() : inner_(std::make_shared<Inner>()) {}
Context::~Context() = default;

FullOutput Context::run(const RawInput& input, const std::function<void(Context&)>& body) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  begin_pass(*this, input);
  body(*this);
  FullOutput out = end_pass(*this);
  // The former context may be null, and then none is current again afterwards.
  if (previous != inner_->imgui) ImGui::SetCurrentContext(previous);
  return out;
}

const RawInput& Context::input() const { return inner_->input; }
const ViewportInfo& Context::viewport() const { return inner_->input.viewport; }
double Context::time() const { return inner_->time; }

void Context::request_repaint() { request_repaint_after(std::chrono::nanoseconds(0)); }
void Context::request_repaint_after(std::chrono::nanoseconds delay) {
  std::function<void(std::chrono::nanoseconds)> callback;
  {
    std::lock_guard lock(inner_->repaint_mutex);
    // The soonest request wins: 500 ms followed by 100 ms leaves 100 ms, and the other way round
    // too.
    if (!inner_->pass_repaint || delay < *inner_->pass_repaint) inner_->pass_repaint = delay;
    callback = inner_->repaint_callback;
  }
  // Called for each request, on a copy and outside the lock, so a callback that itself asks for a
  // repaint does not wait for a lock its own thread holds.
  if (callback) callback(delay);
}
void Context::set_request_repaint_callback(std::function<void(std::chrono::nanoseconds)> callback) {
  std::lock_guard lock(inner_->repaint_mutex);
  inner_->repaint_callback = std::move(callback);
}

void Context::send_viewport_command(ViewportCommand command) { inner_->commands.push_back(command); }
void Context::open_url(OpenUrl url) { inner_->urls.push_back(std::move(url)); }
std::vector<OpenUrl>& Context::open_urls() { return inner_->urls; }
const std::vector<ViewportCommand>& Context::viewport_commands() const { return inner_->commands; }
void Context::set_cursor(CursorIcon cursor) {
  inner_->cursor = cursor;
  // Outside a pass ImGui may have another context current, or none.
  if (!inner_->in_pass) return;
  switch (cursor) {
    case CursorIcon::Default: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
    case CursorIcon::PointingHand: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
    case CursorIcon::Text: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); break;
    case CursorIcon::ResizeHorizontal: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case CursorIcon::ResizeVertical: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case CursorIcon::ResizeNwSe: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
    case CursorIcon::ResizeNeSw: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
  }
}
void Context::set_drag_area(std::optional<Rect> area) { inner_->drag_area = area; }
void Context::set_resize_band(float width, float corner) { inner_->resize_band = ResizeBand{width, corner}; }
std::optional<Rect> Context::drag_area() const { return inner_->drag_area; }
void Context::set_text_cursor(Rect caret) { inner_->text_cursor = caret; }
const std::string& Context::composition() const { return inner_->composition; }
float Context::resize_band() const { return inner_->resize_band.width; }

ResizeBand Context::resize_band_with_corners() const { return inner_->resize_band; }

bool Context::key_pressed(Key key) const {
  for (const auto& p : inner_->key_presses) {
    if (p.key == key && !p.consumed) return true;
  }
  return false;
}
bool Context::key_pressed(Modifiers modifiers, Key key) const {
  for (const auto& p : inner_->key_presses) {
    if (p.key == key && !p.consumed && p.modifiers.matches_exact(modifiers)) return true;
  }
  return false;
}
// Takes all matching presses, and later callers in the pass no longer see them, so the order in
// which widgets ask decides who gets a key. key_down() is not affected.
bool Context::consume_key(Modifiers modifiers, Key key) {
  bool found = false;
  for (auto& p : inner_->key_presses) {
    if (p.key == key && !p.consumed && p.modifiers.matches_exact(modifiers)) p.consumed = found = true;
  }
  return found;
}
bool Context::key_down(Key key) const { return inner_->keys_down.contains(key); }
Modifiers Context::modifiers() const { return inner_->modifiers; }

std::optional<Id> Context::focused() const { return inner_->focused; }
bool Context::focus_visible() const { return inner_->focused && inner_->focus_visible; }
bool Context::focus_arrived(Id id) const { return inner_->focus_arrived && inner_->focused == id; }
void Context::request_focus(Id id, bool visible) {
  // Moving the focus by request is not an arrival, which belongs to Tab. Asking again for the
  // widget that already has the focus keeps its flag.
  if (inner_->focused != id) inner_->focus_arrived = false;
  inner_->focused = id;
  inner_->focus_visible = visible;
}
// The order of calls is the Tab order. The last stop registered inside a nonzero scope brings that
// scope to the front, so one drawn later wins, and one without stops does not come forward.
void Context::tab_stop(Id id, Rect rect) {
  inner_->tab_stops.push_back({id, rect, inner_->focus_scope});
  if (inner_->focus_scope.value != 0) inner_->front_scope = inner_->focus_scope;
}
bool Context::take_activation(Id id) {
  if (inner_->focused != id) return false;
  // When both keys are pressed in one pass, Enter is consumed and Space is left, so a second call
  // would activate again.
  return consume_key(Modifiers::NONE, Key::Enter) || consume_key(Modifiers::NONE, Key::Space);
}
std::vector<Id> Context::tab_order() const {
  std::vector<Id> ids;
  for (const auto& stop : inner_->tab_stops) ids.push_back(stop.id);
  return ids;
}
std::size_t Context::tab_stop_count() const { return inner_->tab_stops.size(); }
std::optional<Rect> Context::tab_stop_rect(Id id, std::size_t first) const {
  const auto& stops = inner_->tab_stops;
  for (std::size_t i = first; i < stops.size(); ++i) {
    if (stops[i].id == id) return stops[i].rect;
  }
  return std::nullopt;
}
void Context::order_tab_stops_left_to_right(std::size_t first, Rect row) {
  auto& stops = inner_->tab_stops;
  // The stops inside the row take the row's places in the order of their left edges; the rest
  // (a popup opened from the row, what was drawn after it) keep theirs.
  const Rect within = row.expand(0.5f);
  std::vector<std::size_t> places;
  std::vector<Inner::TabStop> in_row;
  for (std::size_t i = first; i < stops.size(); ++i) {
    const Rect r = stops[i].rect;
    if (!within.contains(r.min) || !within.contains(r.max)) continue;
    places.push_back(i);
    in_row.push_back(stops[i]);
  }
  // Stable, so stops with equal left edges stay in the order they were drawn.
  std::stable_sort(in_row.begin(), in_row.end(), [](const auto& a, const auto& b) { return a.rect.min.x < b.rect.min.x; });
  // Stops at places 3, 4 and 6 with left edges 80, 10 and 40 end up as 10, 40 and 80 in those
  // places; a stop at 5 outside the row does not move.
  for (std::size_t k = 0; k < places.size(); ++k) stops[places[k]] = in_row[k];
}
void Context::move_tab_stops_to_end(std::size_t first, std::size_t end) {
  auto& stops = inner_->tab_stops;
  end = std::min(end, stops.size());
  if (first >= end) return;
  // Moves the block [first, end) behind the rest and keeps the order within both: A B C D E with
  // first 1 and end 3 becomes A D E B C.
  std::rotate(stops.begin() + std::ptrdiff_t(first), stops.begin() + std::ptrdiff_t(end), stops.end());
}
Id Context::set_focus_scope(Id scope) {
  // Returned so that the caller can set it again on leaving, which lets scopes nest.
  const Id before = inner_->focus_scope;
  inner_->focus_scope = scope;
  return before;
}

float Context::zoom_factor() const { return inner_->zoom; }
void Context::set_zoom_factor(float zoom) {
  // Infinity is refused rather than clamped, and NaN would pass through the clamp unchanged.
  if (!std::isfinite(zoom)) return;
  zoom = std::clamp(zoom, 0.2f, 5.0f);
  if (zoom == inner_->zoom) return;
  // The fonts follow in the next begin_pass(), which finds that raster_scale() no longer equals
  // baked_zoom.
  inner_->zoom = zoom;
  request_repaint();
}
float Context::zoom_delta() const { return inner_->zoom_delta; }
float Context::pixels_per_point() const {
  float ppp = inner_->input.pixels_per_point > 0 ? inner_->input.pixels_per_point : 1;
  return ppp * inner_->zoom;
}
bool Context::font_frame() const { return inner_->font_frame; }
float Context::line_scroll_points() const {
  // line_points() reads the default font of the current ImGui context, so the fonts are built
  // first and this context is made current for the call.
  inner_->ensure_fonts();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(inner_->imgui);
  float points = line_points(*inner_);
  ImGui::SetCurrentContext(previous);
  return points;
}
Rect Context::screen_rect() const {
  Vec2 size = inner_->input.screen_size.value_or(Vec2{0, 0});
  return {{0, 0}, size * (1 / inner_->zoom)};
}

namespace {
struct Animation {
  float value;
  double time;
};
}  // namespace

float Context::animate_bool(Id id, bool value, std::optional<float> seconds) {
  const float target = value ? 1.0f : 0.0f;
  const float duration = seconds.value_or(style().animation_time);
  // A key of its own, so the animation does not overwrite a value kept under the widget's id.
  const Id key = id.with("animate_bool");
  std::optional<Animation> a = temp_get<Animation>(key);
  // The first call for an id starts at its target, with no animation. Written as a negation, the
  // test also catches a duration that is not a number, and it keeps zero out of the division
  // below.
  if (!a || !(duration > 0)) {
    temp_insert(key, Animation{target, inner_->time});
    return target;
  }
  // The share of the full way covered since the last call: 0.05 s of a 0.2 s duration moves the
  // value by 0.25. A clock that runs backwards counts as no time, and so does a second call in the
  // same pass.
  float step = float(std::max(0.0, inner_->time - a->time)) / duration;
  // Starts from the present value, so a switch turned back halfway returns from there without a
  // jump.
  float v = a->value < target ? std::min(target, a->value + step) : std::max(target, a->value - step);
  temp_insert(key, Animation{v, inner_->time});
  if (v != target) request_repaint();
  return v;
}

void Context::set_style_of(Theme theme, Style style) { (theme == Theme::Dark ? inner_->dark : inner_->light) = std::move(style); }
const Style& Context::style_of(Theme theme) const { return theme == Theme::Dark ? inner_->dark : inner_->light; }
void Context::set_theme_preference(ThemePreference preference) { inner_->preference = preference; }
ThemePreference Context::theme_preference() const { return inner_->preference; }
Theme Context::theme() const {
  switch (inner_->preference) {
    case ThemePreference::Dark: return Theme::Dark;
    case ThemePreference::Light: return Theme::Light;
    case ThemePreference::System: break;
  }
  return inner_->input.system_theme.value_or(Theme::Dark);
}

void Context::set_fonts(FontDefinitions definitions) {
  inner_->fonts = std::move(definitions);
  // The new fonts come with the next build: in begin_pass(), or outside a pass when a query needs
  // them. That build frees the old atlas' fonts, so a pointer from imgui_font() must not be kept
  // across it.
  inner_->fonts_dirty = true;
}
const FontDefinitions& Context::fonts() const { return inner_->fonts; }
int Context::baked_font_count() const {
  inner_->ensure_fonts();
  return int(inner_->baked.size());
}

std::pair<ImFont*, float> Context::imgui_font(const FontId& font) {
  inner_->ensure_fonts();
  const Inner::Baked* best = nullptr;
  auto pick = [&](std::string_view family) {
    for (const auto& b : inner_->baked) {
      if (b.family != family) continue;
      // The nearest size wins, and on a tie the one baked first: asking for 13 with 12 and then 14
      // baked gives 12.
      if (best == nullptr || std::fabs(b.size - font.size) < std::fabs(best->size - font.size)) best = &b;
    }
  };
  pick(font.family);
  if (best == nullptr) pick(PROPORTIONAL);
  // build_fonts() leaves at least one entry, so there is a font to fall back on even when neither
  // family was baked.
  if (best == nullptr) best = &inner_->baked.front();
  // FontSize is in baked pixels, so the factor takes in the scale of the bake: 13 points from a
  // font of 26 pixels give 0.5.
  return {best->font, font.size / best->font->FontSize};
}

void Context::temp_remove(Id id) { inner_->temp.erase(id.value); }
void Context::temp_clear() { inner_->temp.clear(); }
const std::any* Context::temp_find(Id id) const {
  auto it = inner_->temp.find(id.value);
  return it == inner_->temp.end() ? nullptr : &it->second;
}
void Context::temp_put(Id id, std::any value) { inner_->temp[id.value] = std::move(value); }

void Context::install_image_loaders() { inner_->image_loaders = true; }
bool Context::has_image_loaders() const { return inner_->image_loaders; }
int Context::textures_uploaded() const { return inner_->uploads; }
void Context::set_texture_backend(std::shared_ptr<TextureBackend> backend) {
  // The cached ids belong to the old backend, which has to be alive still to free them. Failed
  // images stay listed, as decoding does not depend on the backend.
  inner_->image_cache.clear();
  inner_->textures = std::move(backend);
}

TextureHandle Context::load_texture(std::string name, const ColorImage& image, TextureOptions options) {
  auto entry = std::make_shared<TextureHandle::Entry>();
  entry->id = inner_->textures->upload(image, options);
  entry->size = {float(image.width), float(image.height)};
  entry->name = std::move(name);
  entry->backend = inner_->textures;
  ++inner_->uploads;
  return TextureHandle(std::move(entry));
}

std::optional<Image> Context::try_load_image(const ImageSource& source, Vec2 size) {
  if (!inner_->image_loaders) return std::nullopt;
  std::string_view uri = source.uri;
  bool svg = uri.ends_with(".svg");
  // Images are known by URI and not by content: other bytes under a URI seen before are not
  // decoded.
  std::string key(uri);
  float ppp = inner_->input.pixels_per_point > 0 ? inner_->input.pixels_per_point : 1;
  // An SVG is rendered at the pixels it covers, zoom included.
  const float raster = ppp * inner_->zoom;
  Vec2 pixels{std::round(size.x * raster), std::round(size.y * raster)};
  // An SVG has an entry for each pixel size: 80 × 24 points at ratio 1.5 and zoom 2 add "@240x72"
  // to the key. A bitmap has one entry for all sizes.
  if (svg) key += "@" + std::to_string(int(pixels.x)) + "x" + std::to_string(int(pixels.y));
  // A failure is remembered, so a broken image is not decoded again and logged in each pass.
  if (inner_->failed_images.contains(key)) return std::nullopt;
  auto it = inner_->image_cache.find(key);
  if (it == inner_->image_cache.end()) {
    auto decoded = decode_image(source.bytes, svg ? std::optional<Vec2>(pixels) : std::nullopt);
    if (!decoded) {
      log::debug(CONTEXT_LOG_TARGET, "{} does not decode: {}", uri, decoded.error());
      inner_->failed_images.insert(key);
      return std::nullopt;
    }
    it = inner_->image_cache.emplace(key, load_texture(std::string(uri), *decoded, TextureOptions{})).first;
  }
  Image image;
  image.texture = it->second.id();
  // An SVG takes the size asked for. A bitmap ignores it and gives its pixels over the display's
  // ratio, without the zoom: 64 pixels at ratio 2 are 32 points.
  image.size = svg ? size : it->second.size() * (1 / ppp);
  image.uri = std::string(uri);
  return image;
}

void Context::set_recording(bool on) { inner_->recording = on; }
bool Context::recording() const { return inner_->recording; }
const std::vector<Shape>& Context::shapes() const { return inner_->shapes; }
const std::vector<AccessNode>& Context::access_nodes() const { return inner_->nodes; }
void Context::record_shape(Shape shape) {
  if (inner_->recording) inner_->shapes.push_back(std::move(shape));
}
void Context::access_node(AccessNode node) {
  if (const auto& focused = inner_->focused) {
    // An id settles the matter alone. A node without one is compared with a tab stop's rectangle,
    // so the widget must call tab_stop() before it adds its node.
    if (node.id.value != 0) {
      node.focused = node.id == *focused;
    } else if (node.role != Role::Label) {
      // A node that names no widget is the focused one when it covers the focused stop.
      for (auto it = inner_->tab_stops.rbegin(); it != inner_->tab_stops.rend(); ++it) {
        if (it->id != *focused) continue;
        node.focused = it->rect == node.rect;
        // The newest stop with the focused id decides, even when its rectangle differs and an
        // older one would match.
        break;
      }
    }
  }
  inner_->nodes.push_back(std::move(node));
}
ImGuiContext* Context::imgui() const { return inner_->imgui; }

void Context::central_panel(const std::function<void(Ui&)>& body) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  // DisplaySize is already divided by the zoom, so the panel fills the window at any zoom.
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##central", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                   ImGuiWindowFlags_NoBackground);
  // Begin() has taken both values by now; popping them here keeps windows opened by the body at
  // their normal padding and border.
  ImGui::PopStyleVar(2);
  Rect rect{{0, 0}, {io.DisplaySize.x, io.DisplaySize.y}};
  Ui ui(*this, rect, Id::of("central"));
  body(ui);
  // ImGui wants End() for each Begin(), whatever Begin() returned, so its result is not looked at.
  ImGui::End();
}

}  // namespace tovik_window
