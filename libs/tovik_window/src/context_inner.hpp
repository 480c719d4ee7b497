#pragma once
// The shared state behind `Context` handles, and the pass steps the window framework drives.
#include <any>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "atlas.hpp"
#include "tovik_window/context.hpp"

struct ImDrawList;

namespace tovik_window {

struct TextureHandle::Entry {
  TextureId id = 0;
  Vec2 size;
  std::string name;
  std::weak_ptr<TextureBackend> backend;
  ~Entry();
};

struct Context::Inner {
  Inner();
  ~Inner();
  ImGuiContext* imgui = nullptr;

  std::mutex repaint_mutex;  // guards the two below; the only state other threads touch
  std::function<void(std::chrono::nanoseconds)> repaint_callback;
  std::optional<std::chrono::nanoseconds> pass_repaint;

  bool in_pass = false;
  RawInput input;
  Context::MissingCjk missing_cjk;
  double time = 0;
  std::vector<ViewportCommand> commands;
  std::vector<OpenUrl> urls;
  CursorIcon cursor = CursorIcon::Default;
  std::optional<Rect> drag_area;
  ResizeBand resize_band;
  std::vector<Rect> interactive;  // rectangles that sense clicks this pass (never window drags)
  std::optional<Rect> text_cursor;  // this pass's, in points
  std::string composition;          // an input method's text being composed

  // Keys: held ones across passes, this pass's presses.
  struct KeyPress {
    Key key;
    Modifiers modifiers;
    bool consumed = false;
  };
  std::set<Key> keys_down;
  std::vector<KeyPress> key_presses;
  Modifiers modifiers;
  // Events left for the next pass: ImGui takes one change of a button or key, and one wheel
  // step, per frame (it samples their state once), so later ones wait a frame.
  std::vector<InputEvent> deferred;

  std::optional<Vec2> drag_double_click;  // in points
  bool drag_double_click_just_reported = false;
  // Keyboard focus.
  struct TabStop {
    Id id;
    Rect rect;
    Id scope;
  };
  std::optional<Id> focused;
  bool focus_visible = false;
  bool focus_arrived = false;  // the focus moved by keyboard at the end of the pass before
  std::vector<TabStop> tab_stops;
  Id focus_scope;
  Id front_scope;  // the last scope other than 0 that registered a stop this pass
  struct Ring {
    Rect rect;
    Rect clip;
    ImDrawList* list = nullptr;
    Color32 color;
  };
  std::optional<Ring> focus_ring;  // the focused widget's, drawn at the end of the pass


  float zoom = 1;
  float baked_zoom = 1;  // the pixels a point the fonts were baked at: the zoom times the display's scale
  float zoom_delta = 1;
  bool font_frame = false;

  Style dark;
  Style light;
  ThemePreference preference = ThemePreference::System;

  FontDefinitions fonts;
  bool fonts_dirty = true;
  struct Baked {
    std::string family;
    float size;
    ImFont* font;
  };
  std::vector<Baked> baked;
  // Fonts baked ahead (by the window, while it opened), taken by the next build if they fit.
  std::optional<atlas::Prepared> prepared;
  // Uploads the atlas to the renderer (the window's); headless passes keep a stand-in id.
  std::function<void()> upload_font_texture;
  // A second copy of the atlas sampled without filtering, for shapes and text drawn at a baked
  // size on whole pixels: it looks the same and costs a software renderer one texel per pixel
  // instead of four. 0: none (shapes use the atlas itself).
  TextureId exact_font_texture = 0;
  TextureId font_texture = 0;  // the atlas itself, when the window uploaded it

  std::unordered_map<std::uint64_t, std::any> temp;

  bool image_loaders = false;
  std::shared_ptr<TextureBackend> textures;
  int uploads = 0;
  std::map<std::string, TextureHandle, std::less<>> image_cache;
  std::set<std::string, std::less<>> failed_images;

  bool recording = false;
  std::vector<Shape> shapes;
  std::vector<AccessNode> nodes;

  // ImGui's named keys at the indices the events set (the ImGui context current).
  void apply_key_map();
  // The pixels a point of the interface covers: the zoom times the display's pixels a point.
  float raster_scale() const;
  void ensure_fonts();
  void build_fonts();
  void apply_style();
};

// The pass steps.
// `begin_pass` makes the ImGui context current, builds changed fonts, applies the style and feeds
// ImGui the input's events (those it can tell apart in one frame).
void begin_pass(Context& ctx, const RawInput& input);
// Whether events were left for the next pass (the caller asks for one).
bool has_deferred_input(const Context& ctx);
FullOutput end_pass(Context& ctx);

}  // namespace tovik_window
