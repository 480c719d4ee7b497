#include "tovik_window/window.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "atlas.hpp"
#include "base/thread.hpp"
#include "context_inner.hpp"
#include "gpu/gpu.hpp"
#include "platform/system.hpp"
#include "sdl_input.hpp"
#include "window_icon.hpp"
#include "base/log.hpp"

namespace tovik_window {
namespace log = base::log;
using base::fail;
using base::Status;

namespace {

constexpr std::string_view WINDOW_LOG_TARGET = "tovik_window::window";
constexpr auto SAVE_EVERY = std::chrono::seconds(30);
// The shortest gap between the frames of a window that isn't shown (a display refresh).
constexpr auto HIDDEN_FRAME_GAP = std::chrono::milliseconds(16);
// How long after a reported drag double-click the context's own count of one is taken for it.
constexpr auto REPORTED_DOUBLE_CLICK_HOLDS = std::chrono::milliseconds(500);
using Clock = std::chrono::steady_clock;

// What other threads and SDL's hit-test callback share with the loop.
struct Shared {
  std::mutex mutex;
  std::optional<Clock::time_point> deadline;  // earliest repaint asked for
  Uint32 wake_event = 0;
  // The last frame's drag area, interactive rectangles and band, in points, and its zoom.
  std::optional<Rect> drag_area;
  std::vector<Rect> interactive;
  ResizeBand band;
  float zoom = 1;
  // Presses on the drag area, which go to the window manager; a second one close in time and
  // place is the program's double-click instead (where the system does not answer it itself).
  bool own_double_click = false;
  sdl_input::SystemPresses presses;
  std::optional<Vec2> drag_double_click;  // window coordinates
};

SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* p, void* data) {
  auto* shared = static_cast<Shared*>(data);
  std::lock_guard lock(shared->mutex);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const float z = shared->zoom;
  const Vec2 point{float(p->x) / z, float(p->y) / z};
  const float width = float(w) / z, height = float(h) / z;
  // The middle of the pixel pressed: the bands are then as many pixels wide on every edge.
  const Vec2 middle{(float(p->x) + 0.5f) / z, (float(p->y) + 0.5f) / z};
  const auto direction = resize_direction(Rect{{0, 0}, {width, height}}, middle, shared->band);
  // A press the program reads only after it was let go starts no move or resize: the window
  // manager would take it with no button held and carry the window with the pointer until the
  // next click. The press then reaches the program as a plain one.
  if (direction && platform::press_already_released(window)) return SDL_HITTEST_NORMAL;
  if (const auto d = direction) {
    switch (*d) {
      case ResizeDirection::NorthWest: return SDL_HITTEST_RESIZE_TOPLEFT;
      case ResizeDirection::NorthEast: return SDL_HITTEST_RESIZE_TOPRIGHT;
      case ResizeDirection::SouthWest: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
      case ResizeDirection::SouthEast: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
      case ResizeDirection::North: return SDL_HITTEST_RESIZE_TOP;
      case ResizeDirection::South: return SDL_HITTEST_RESIZE_BOTTOM;
      case ResizeDirection::West: return SDL_HITTEST_RESIZE_LEFT;
      case ResizeDirection::East: return SDL_HITTEST_RESIZE_RIGHT;
    }
  }
  if (shared->drag_area && shared->drag_area->contains(point)) {
    for (const Rect& r : shared->interactive) {
      if (r.contains(point)) return SDL_HITTEST_NORMAL;
    }
    // SDL asks on a primary press only (X11, Wayland); the second press of a double-click stays
    // the program's, so the window manager does not start a move while the window maximizes.
    if (shared->own_double_click) {
      Vec2 at{float(p->x), float(p->y)};
      const auto stamped = platform::press_time();
      if (shared->presses.press(at, stamped ? sdl_input::SystemPresses::Clock::time_point(*stamped) : Clock::now())) {
        shared->drag_double_click = at;
        return SDL_HITTEST_NORMAL;
      }
    }
    return platform::press_already_released(window) ? SDL_HITTEST_NORMAL : SDL_HITTEST_DRAGGABLE;
  }
  return SDL_HITTEST_NORMAL;
}

DisplayKind display_kind() {
  std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "x11") return DisplayKind::X11;
  if (driver == "wayland") return DisplayKind::Wayland;
  if (driver == "windows") return DisplayKind::Windows;
  if (driver == "offscreen") return DisplayKind::Offscreen;
  return DisplayKind::Unknown;
}

// The system's pointer shapes for ImGui's cursors (which `Context::set_cursor` sets).
class Cursors {
 public:
  Cursors() {
    const std::pair<ImGuiMouseCursor, SDL_SystemCursor> shapes[] = {
        {ImGuiMouseCursor_Arrow, SDL_SYSTEM_CURSOR_ARROW},        {ImGuiMouseCursor_TextInput, SDL_SYSTEM_CURSOR_IBEAM},
        {ImGuiMouseCursor_ResizeAll, SDL_SYSTEM_CURSOR_SIZEALL},  {ImGuiMouseCursor_ResizeNS, SDL_SYSTEM_CURSOR_SIZENS},
        {ImGuiMouseCursor_ResizeEW, SDL_SYSTEM_CURSOR_SIZEWE},    {ImGuiMouseCursor_ResizeNESW, SDL_SYSTEM_CURSOR_SIZENESW},
        {ImGuiMouseCursor_ResizeNWSE, SDL_SYSTEM_CURSOR_SIZENWSE}, {ImGuiMouseCursor_Hand, SDL_SYSTEM_CURSOR_HAND},
        {ImGuiMouseCursor_NotAllowed, SDL_SYSTEM_CURSOR_NO},
    };
    for (auto [imgui, sdl] : shapes) cursors_[imgui] = SDL_CreateSystemCursor(sdl);
  }
  ~Cursors() {
    for (SDL_Cursor* c : cursors_) {
      if (c != nullptr) SDL_FreeCursor(c);
    }
  }
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;
  void show(ImGuiMouseCursor cursor) {
    if (cursor == shown_) return;
    shown_ = cursor;
    if (cursor == ImGuiMouseCursor_None) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    SDL_Cursor* c = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursors_[cursor] : nullptr;
    SDL_SetCursor(c != nullptr ? c : cursors_[ImGuiMouseCursor_Arrow]);
    SDL_ShowCursor(SDL_ENABLE);
  }

 private:
  std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
  ImGuiMouseCursor shown_ = ImGuiMouseCursor_Arrow;
};

// Everything the window owns, torn down in reverse order whatever path leaves `run_native`.
struct Window {
  SDL_Window* window = nullptr;
  std::unique_ptr<gpu::Renderer> renderer;
  bool sdl = false;
  bool imgui_sdl = false;
  std::string backend;  // the renderer's backend name
  std::string adapter;  // and its adapter's
  std::optional<Cursors> cursors;
  std::optional<Context> ctx;
  ~Window() {
    if (ctx) {
      ctx->set_request_repaint_callback({});
      ctx->set_texture_backend(nullptr);
      Context::Inner& in = ctx->inner();
      in.upload_font_texture = nullptr;
      in.fonts_dirty = true;
      gpu::FontTextures fonts{in.font_texture, in.exact_font_texture};
      if (renderer) renderer->free_font_atlas(fonts);
      in.font_texture = in.exact_font_texture = 0;
      ImGui::SetCurrentContext(in.imgui);
    }
    renderer.reset();  // ImGui's renderer backend goes with it, its context current
    if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
    cursors.reset();
    if (window) SDL_DestroyWindow(window);
    if (sdl) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
};

void set_icon(SDL_Window* window, const ColorImage& original) {
  if (original.width <= 0 || original.height <= 0 ||
      original.rgba.size() != std::size_t(original.width) * std::size_t(original.height) * 4) {
    log::warn(WINDOW_LOG_TARGET, "the window icon's pixels do not match its size; the window has none");
    return;
  }
  const ColorImage icon = display_kind() == DisplayKind::X11 ? shrink_icon(original, X11_ICON_SIDE) : original;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width,
                                                            icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ABGR8888);
  if (surface == nullptr) {
    log::warn(WINDOW_LOG_TARGET, "the window icon could not be made ({})", SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// SDL's video, before the window: its display's scale is known from here on.
Status start_video(Window& w, std::string_view app_name, const WindowOptions& options) {
  platform::set_application_id(options.app_id);
  SDL_SetHint(SDL_HINT_APP_NAME, std::string(app_name).c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A press keeps the pointer's events coming while it is held outside the window.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
  // Windows: a frameless window keeps the resizable style (sizing frame, maximize box). Without it
  // SDL takes the window for a fixed-size one and pins its client area to the size it had: a
  // maximize grew the window but not what the program draws in, and the caption's double-click
  // and the edges' sizing did nothing.
  SDL_SetHint("SDL_BORDERLESS_RESIZABLE_STYLE", "1");
  // Windows: sizes, positions and the pointer in points, the drawable in the monitor's pixels. The
  // manifest's per-monitor awareness alone leaves SDL in pixels: at 150 % the window was two
  // thirds of its size, its text too. SDL then sizes the window at the rectangle WM_DPICHANGED
  // suggests and scales the minimum size, the hit test and the pointer with the monitor.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
  // An input method's candidate window shows (SDL hides it by default); the text it composes
  // comes as SDL_TEXTEDITING, whole, and the text field draws it at its caret.
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return fail(std::string("the window system is unavailable (") + SDL_GetError() + ")");
  }
  w.sdl = true;
  return {};
}

// The window with its renderer on the adapter the options choose.
Status open_window(Window& w, const WindowOptions& options) {
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (options.decorated ? 0u : Uint32(SDL_WINDOW_BORDERLESS)) |
                       (options.visible ? Uint32(SDL_WINDOW_SHOWN) : Uint32(SDL_WINDOW_HIDDEN));
  const gpu::WindowMaker make = [&](std::uint32_t renderer_flags) -> base::Result<SDL_Window*> {
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(options.inner_size.x), int(options.inner_size.y), flags | renderer_flags);
    if (window == nullptr) return fail("the window could not be created (" + gpu::sdl_error() + ")");
    if (options.min_inner_size) SDL_SetWindowMinimumSize(window, int(options.min_inner_size->x), int(options.min_inner_size->y));
    if (!options.decorated) platform::fit_maximized_to_work_area(window);
    if (options.icon) set_icon(window, *options.icon);
    return window;
  };
  const gpu::Settings settings{.vsync = !options.continuous, .keep_shown_frame = options.keep_shown_frame};
  ZL_TRY(gpu::Opened opened, gpu::open(options.renderer, settings, make));
  w.window = opened.window;
  w.renderer = std::move(opened.renderer);
  w.backend = std::move(opened.backend);
  w.adapter = std::move(opened.adapter);
  return {};
}

// The context with the renderer's textures and the font atlas on the GPU.
Status start_drawing(Window& w) {
  w.ctx.emplace();
  Context::Inner& inner = w.ctx->inner();
  ImGui::SetCurrentContext(inner.imgui);
  // The SDL backend serves the clipboard and focus changes; input comes from the loop's events.
  w.imgui_sdl = w.backend == "OpenGL" ? ImGui_ImplSDL2_InitForOpenGL(w.window, nullptr) : ImGui_ImplSDL2_InitForD3D(w.window);
  if (!w.imgui_sdl) return fail("the window's renderer could not start");
  ZL_CHECK(w.renderer->start());
  inner.apply_key_map();  // the backend put SDL's scancodes there
  w.cursors.emplace();
  w.ctx->set_texture_backend(w.renderer->textures());
  inner.upload_font_texture = [&inner, &renderer = *w.renderer] {
    gpu::FontTextures fonts{inner.font_texture, inner.exact_font_texture};
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    renderer.upload_font_atlas(atlas, fonts);
    inner.font_texture = fonts.filtered;
    inner.exact_font_texture = fonts.exact;
    atlas.SetTexID(ImTextureID(std::uintptr_t(inner.font_texture)));
  };
  inner.fonts_dirty = true;
  return {};
}

Store open_store(const WindowOptions& options, std::filesystem::path& path) {
  if (options.persistence_path) {
    path = *options.persistence_path;
  } else if (auto dir = platform::storage_dir(options.app_id)) {
    path = *dir / "app.ron";
  }
  Store store(path);
  if (!path.empty()) {
    auto loaded = Store::load(path);
    if (loaded) {
      store = std::move(*loaded);
    } else {
      log::warn(WINDOW_LOG_TARGET, "{}", loaded.error());
    }
  }
  return store;
}

// The event loop: sleeps until input, a repaint request or the next save, turns SDL's events
// into the frame's input, draws and carries out what the frame asked for.
class Loop {
 public:
  Loop(Window& w, const WindowOptions& options, std::shared_ptr<Shared> shared, App& app, Store& store,
       std::filesystem::path store_path)
      : w_(w), ctx_(*w.ctx), options_(options), shared_(std::move(shared)), app_(app), store_(store),
        store_path_(std::move(store_path)) {}

  void run() {
    for (;;) {
      handle_events(wait());
      bool due = false;
      {
        std::lock_guard lock(shared_->mutex);
        if (shared_->deadline && *shared_->deadline <= Clock::now()) due = true;
        if (due || need_frame_ || options_.continuous) shared_->deadline.reset();
      }
      if (due || close_requested_) need_frame_ = true;
      if (Clock::now() - last_save_ >= SAVE_EVERY) save();
      if (!need_frame_ && !options_.continuous) continue;
      if (hidden_frame_too_soon()) continue;
      need_frame_ = false;
      if (!frame()) break;
      if (options_.max_frames && frames_ >= *options_.max_frames) break;
    }
    save();
  }

  void save() {
    last_save_ = Clock::now();
    if (store_path_.empty()) return;
    app_.save(store_);
    if (auto s = store_.flush(); !s) log::warn(WINDOW_LOG_TARGET, "couldn't save the window's store: {}", s.error());
  }

 private:
  // Sleeps until an event, a requested repaint or the next save; the event that woke it. (An
  // event put back with `SDL_PushEvent` would wait behind SDL's poll sentinel, unseen by
  // `SDL_PollEvent` until the next event arrived: every frame one event late, and a busy loop.)
  std::optional<SDL_Event> wait() {
    if (need_frame_ || options_.continuous) return std::nullopt;
    std::optional<Clock::time_point> deadline;
    {
      std::lock_guard lock(shared_->mutex);
      deadline = shared_->deadline;
    }
    Clock::time_point wake_at = last_save_ + SAVE_EVERY;
    if (deadline && *deadline < wake_at) wake_at = *deadline;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - Clock::now()).count();
    SDL_Event e;
    if (wait > 0 && SDL_WaitEventTimeout(&e, int(std::min<long long>(wait, 1 << 30))) == 1) return e;
    return std::nullopt;
  }

  void handle_events(std::optional<SDL_Event> first) {
    if (first) handle(*first);
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) handle(e);
  }

  void handle(const SDL_Event& e) {
    if (e.type == shared_->wake_event) return;
    if (e.type == SDL_QUIT) close_requested_ = true;
    if (e.type == SDL_WINDOWEVENT) {
      ImGui::SetCurrentContext(ctx_.inner().imgui);
      ImGui_ImplSDL2_ProcessEvent(&e);  // focus changes
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
      need_frame_ = true;
    }
    std::optional<InputEvent> event = sdl_input::input_event(e, Uint16(SDL_GetModState()));
    if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);  // the event's own copy, ours to free
    if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) {
      int width = 0, height = 0;
      SDL_GetWindowSize(w_.window, &width, &height);
      if (const auto factor = pinch_.finger(e, Vec2{float(width), float(height)})) event = InputEvent::zoom_by(*factor);
    }
    if (event) {
      events_.push_back(std::move(*event));
      need_frame_ = true;
      follow_up_ = true;
    }
  }

  RawInput frame_input() {
    RawInput input;
    int width = 0, height = 0;
    SDL_GetWindowSize(w_.window, &width, &height);
    const gpu::Size drawable = w_.renderer->drawable_size();
    const int dw = drawable.width;
    Uint32 state = SDL_GetWindowFlags(w_.window);
    if ((state & SDL_WINDOW_MINIMIZED) != 0) width = height = 0;
    input.screen_size = Vec2{float(width), float(height)};
    input.pixels_per_point = platform::pixels_per_point(w_.window).value_or(width > 0 ? float(dw) / float(width) : 1.0f);
    input.viewport.inner_rect = Rect{{0, 0}, {float(width), float(height)}};
    input.viewport.maximized = (state & SDL_WINDOW_MAXIMIZED) != 0;
    input.viewport.fullscreen = (state & SDL_WINDOW_FULLSCREEN) != 0;
    input.viewport.minimized = (state & SDL_WINDOW_MINIMIZED) != 0;
    input.viewport.focused = (state & SDL_WINDOW_INPUT_FOCUS) != 0;
    input.viewport.close_requested = close_requested_;
    input.focused = input.viewport.focused.value_or(false);
    input.system_theme = platform::system_theme();
    auto now = Clock::now();
    input.time = std::chrono::duration<double>(now.time_since_epoch()).count();
    if (last_frame_) input.dt = std::max(1e-4f, std::chrono::duration<float>(now - *last_frame_).count());
    last_frame_ = now;
    input.modifiers = sdl_input::modifiers_of(Uint16(SDL_GetModState()));
    {
      std::lock_guard lock(shared_->mutex);
      input.drag_double_click = shared_->drag_double_click;
      shared_->drag_double_click.reset();
      if (input.drag_double_click) reported_double_click_ = now;
    }
    input.drag_double_click_just_reported = reported_double_click_ && now - *reported_double_click_ < REPORTED_DOUBLE_CLICK_HOLDS;
    input.events = std::move(events_);
    events_.clear();
    return input;
  }

  // One frame; false when the window closes.
  bool frame() {
    Context::Inner& inner = ctx_.inner();
    RawInput input = frame_input();
    app_.raw_input(ctx_, input);
    close_requested_ = false;

    ImGui::SetCurrentContext(inner.imgui);
    w_.renderer->new_frame();
    begin_pass(ctx_, input);
    app_.logic(ctx_);
    app_.ui(ctx_);
    w_.cursors->show(ImGui::GetMouseCursor());
    FullOutput out = end_pass(ctx_);
    render();
    {
      std::lock_guard lock(shared_->mutex);
      shared_->drag_area = inner.drag_area;
      shared_->interactive = inner.interactive;
      shared_->band = inner.resize_band;
      shared_->zoom = inner.zoom;
    }
    follow_text_cursor(out.text_cursor);
    bool cancelled = carry_out(out);
    if (input.viewport.close_requested && !cancelled) return false;
    if (close_requested_) need_frame_ = true;
    if (follow_up_) {
      // ImGui decides which window is under the pointer from the previous frame's layout, so
      // what the input changed (hover, popups opening) shows in the frame after it.
      need_frame_ = true;
      follow_up_ = false;
    }
    if (has_deferred_input(ctx_)) need_frame_ = true;
    if (out.repaint_after && *out.repaint_after == std::chrono::nanoseconds(0)) need_frame_ = true;
    return true;
  }

  bool hidden() const { return (SDL_GetWindowFlags(w_.window) & SDL_WINDOW_HIDDEN) != 0; }

  // A window that isn't shown draws nothing, so nothing paces its frames: one that asks to be
  // repainted at once (a spinner while a check runs in the tray) waits for the gap, not a busy
  // loop. A close request or an event that shows the window still comes at once.
  bool hidden_frame_too_soon() {
    if (options_.continuous || close_requested_ || !last_frame_ || !hidden()) return false;
    const auto at = *last_frame_ + HIDDEN_FRAME_GAP;
    if (Clock::now() >= at) return false;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->deadline || at < *shared_->deadline) shared_->deadline = at;
    need_frame_ = false;
    return true;
  }

  void render() {
    // A window that isn't shown keeps no picture: its frames would be lost, and the first one
    // would cost the driver its shader compiles (and their memory) for a window in the tray.
    if (hidden()) {
      ++frames_;
      return;
    }
    // A lost device was made again with every texture but the atlas, which the next frame uploads.
    if (!w_.renderer->render(ImGui::GetDrawData(), app_.clear_color(ctx_.style().visuals))) {
      ctx_.inner().fonts_dirty = true;
      need_frame_ = true;
    }
    if (options_.finish_each_frame) w_.renderer->finish();
    ++frames_;
  }

  // The input method's candidate window beside the caret of the field being typed into.
  void follow_text_cursor(const std::optional<Rect>& caret) {
    if (caret == text_cursor_) return;
    text_cursor_ = caret;
    if (!caret) return;
    const float pixels = platform::text_input_rect_in_pixels() ? platform::pixels_per_point(w_.window).value_or(1) : 1;
    SDL_Rect rect = sdl_input::text_input_rect(*caret, pixels);
    SDL_SetTextInputRect(&rect);
  }

  // The frame's window commands and links; whether it cancelled a close request.
  bool carry_out(const FullOutput& out) {
    bool cancelled = false;
    SDL_Window* window = w_.window;
    for (const ViewportCommand& c : out.viewport_commands) {
      switch (c.kind) {
        case ViewportCommand::Kind::Close: close_requested_ = true; break;
        case ViewportCommand::Kind::CancelClose: cancelled = true; break;
        case ViewportCommand::Kind::Visible: c.flag ? SDL_ShowWindow(window) : SDL_HideWindow(window); break;
        case ViewportCommand::Kind::Minimized: c.flag ? SDL_MinimizeWindow(window) : SDL_RestoreWindow(window); break;
        case ViewportCommand::Kind::Maximized: c.flag ? SDL_MaximizeWindow(window) : SDL_RestoreWindow(window); break;
        case ViewportCommand::Kind::Focus: SDL_RaiseWindow(window); break;
        case ViewportCommand::Kind::RequestUserAttention:
          SDL_FlashWindow(window, c.level == AttentionLevel::Critical      ? SDL_FLASH_UNTIL_FOCUSED
                                  : c.level == AttentionLevel::Informational ? SDL_FLASH_BRIEFLY
                                                                             : SDL_FLASH_CANCEL);
          break;
      }
    }
    for (const OpenUrl& url : out.open_urls) {
      if (options_.open_url) {
        options_.open_url(url);
      } else {
        log::warn(WINDOW_LOG_TARGET, "nothing opens links in this window: {}", url.url);
      }
    }
    return cancelled;
  }

  Window& w_;
  Context& ctx_;
  const WindowOptions& options_;
  std::shared_ptr<Shared> shared_;
  App& app_;
  Store& store_;
  std::filesystem::path store_path_;
  Clock::time_point last_save_ = Clock::now();
  std::optional<Clock::time_point> last_frame_;
  std::optional<Clock::time_point> reported_double_click_;  // the last drag double-click reported
  std::optional<Rect> text_cursor_;  // the last one the input method was given
  std::vector<InputEvent> events_;
  sdl_input::Pinch pinch_;
  bool close_requested_ = false;
  bool need_frame_ = true;
  bool follow_up_ = false;
  long frames_ = 0;
};

}  // namespace

std::array<float, 4> App::clear_color(const Visuals& visuals) {
  Straight s = to_straight(visuals.panel_fill);
  return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

std::optional<std::filesystem::path> storage_dir(std::string_view app_id) { return platform::storage_dir(app_id); }

void set_application_id(std::string_view app_id) { platform::set_application_id(app_id); }

void prepare_graphics_driver() { platform::prepare_graphics_driver(); }

Status run_native(std::string_view app_name, WindowOptions options, const AppCreator& creator) {
  platform::keep_frame_memory();
  Window w;
  std::optional<atlas::Prepared> prepared;
  {
    // The program's fonts bake on a thread of their own while the window and its renderer
    // open: no ImGui context is current meanwhile, and this thread calls ImGui only after the join.
    ZL_CHECK(start_video(w, app_name, options));
    std::thread baker;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (options.fonts) {
      ImGui::SetCurrentContext(nullptr);
      const float scale = platform::opening_scale();
      baker = base::thread::start("font bake", [&prepared, &fonts = *options.fonts, scale] { prepared = atlas::bake(fonts, scale); });
    }
    Status opened = open_window(w, options);
    if (baker.joinable()) {
      baker.join();
      ImGui::SetCurrentContext(previous);
    }
    ZL_CHECK(std::move(opened));
  }
  ZL_CHECK(start_drawing(w));
  w.ctx->inner().prepared = std::move(prepared);

  auto shared = std::make_shared<Shared>();
  shared->wake_event = SDL_RegisterEvents(1);
  w.ctx->set_request_repaint_callback([shared](std::chrono::nanoseconds delay) {
    {
      std::lock_guard lock(shared->mutex);
      auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::min(delay, std::chrono::nanoseconds(std::chrono::hours(24 * 365))));
      if (!shared->deadline || at < *shared->deadline) shared->deadline = at;
    }
    SDL_Event e{};
    e.type = shared->wake_event;
    SDL_PushEvent(&e);
  });
  shared->own_double_click = !platform::system_handles_caption_double_click();
  if (shared->own_double_click) platform::watch_presses();
  if (!options.decorated) SDL_SetWindowHitTest(w.window, hit_test, shared.get());

  std::filesystem::path store_path;
  Store store = open_store(options, store_path);
  CreationContext creation{*w.ctx, store_path.empty() ? nullptr : &store, display_kind(),
                           [&renderer = *w.renderer] { return renderer.read_shown_frame(); },
                           w.backend + " on " + w.adapter};
  std::unique_ptr<App> app = creator(creation);
  if (!app) return fail("the program made no application for the window");
  Loop(w, options, shared, *app, store, store_path).run();
  app.reset();
  return {};
}

}  // namespace tovik_window
