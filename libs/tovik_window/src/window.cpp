#include "tovik_window/window.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "context_inner.hpp"
#include "platform/system.hpp"
#include "zelvanor_launcher_core/log.hpp"

namespace tovik_window {
namespace log = zelvanor_launcher_core::log;
using zelvanor_launcher_core::fail;
using zelvanor_launcher_core::Status;

namespace {

constexpr std::string_view LOG_TARGET = "tovik_window::window";
constexpr auto SAVE_EVERY = std::chrono::seconds(30);
using Clock = std::chrono::steady_clock;

class GlTextures final : public TextureBackend {
 public:
  TextureId upload(const ColorImage& image, const TextureOptions& options) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    auto filter = [](TextureFilter f) { return f == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; };
    GLint min = filter(options.minification);
    if (options.mipmaps) min = options.minification == TextureFilter::Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(options.magnification));
    GLint wrap = options.wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    if (options.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    return TextureId(tex);
  }
  void free(TextureId id) override {
    GLuint tex = GLuint(id);
    glDeleteTextures(1, &tex);
  }
};

class GlAdapter final : public Adapter {
 public:
  GlAdapter(AdapterInfo info, Limits limits) : info_(std::move(info)), limits_(limits) {}
  AdapterInfo info() const override { return info_; }
  bool is_surface_supported(const Surface&) const override { return true; }
  Limits limits() const override { return limits_; }

 private:
  AdapterInfo info_;
  Limits limits_;
};

// What other threads and SDL's hit-test callback share with the loop.
struct Shared {
  std::mutex mutex;
  std::optional<Clock::time_point> deadline;  // earliest repaint asked for
  Uint32 wake_event = 0;
  std::optional<Rect> drag_area;
  std::vector<Rect> interactive;
  float band = 0;
};

SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* p, void* data) {
  auto* shared = static_cast<Shared*>(data);
  std::lock_guard lock(shared->mutex);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  float band = shared->band;
  if (band > 0) {
    bool left = p->x < band, right = p->x >= w - band, top = p->y < band, bottom = p->y >= h - band;
    if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
    if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
    if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (top) return SDL_HITTEST_RESIZE_TOP;
    if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
    if (left) return SDL_HITTEST_RESIZE_LEFT;
    if (right) return SDL_HITTEST_RESIZE_RIGHT;
  }
  Vec2 point{float(p->x), float(p->y)};
  if (shared->drag_area && shared->drag_area->contains(point)) {
    for (const Rect& r : shared->interactive) {
      if (r.contains(point)) return SDL_HITTEST_NORMAL;
    }
    return SDL_HITTEST_DRAGGABLE;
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

bool is_input(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING: return true;
    default: return false;
  }
}

// Everything the window owns, torn down in reverse order whatever path leaves `run_native`.
struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool sdl = false;
  bool imgui_sdl = false;
  bool imgui_gl = false;
  std::optional<Context> ctx;
  ~Window() {
    if (ctx) {
      ctx->set_request_repaint_callback({});
      ctx->set_texture_backend(nullptr);
      Context::Inner& in = ctx->inner();
      in.upload_font_texture = nullptr;
      in.fonts_dirty = true;
      if (in.exact_font_texture != 0 && gl != nullptr) {
        GLuint exact = GLuint(in.exact_font_texture);
        glDeleteTextures(1, &exact);
      }
      in.exact_font_texture = 0;
      ImGui::SetCurrentContext(in.imgui);
    }
    if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    if (sdl) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
};

}  // namespace

std::array<float, 4> App::clear_color(const Visuals& visuals) {
  Straight s = to_straight(visuals.panel_fill);
  return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

std::optional<std::filesystem::path> storage_dir(std::string_view app_id) { return platform::storage_dir(app_id); }

Status run_native(std::string_view app_name, WindowOptions options, const AppCreator& creator) {
  if (!options.renderer.backends.has(GraphicsBackend::Gl)) return fail("no graphics backend that this window can use");
  platform::set_application_id(options.app_id);
  SDL_SetHint(SDL_HINT_APP_NAME, std::string(app_name).c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  Window w;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return fail(std::string("the window system is unavailable (") + SDL_GetError() + ")");
  }
  w.sdl = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                 (options.decorated ? 0u : Uint32(SDL_WINDOW_BORDERLESS)) |
                 (options.visible ? Uint32(SDL_WINDOW_SHOWN) : Uint32(SDL_WINDOW_HIDDEN));
  w.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              int(options.inner_size.x), int(options.inner_size.y), flags);
  if (w.window == nullptr) return fail(std::string("the window could not be created (") + SDL_GetError() + ")");
  if (options.min_inner_size) SDL_SetWindowMinimumSize(w.window, int(options.min_inner_size->x), int(options.min_inner_size->y));
  if (options.icon && options.icon->width > 0 && options.icon->height > 0 &&
      options.icon->rgba.size() == std::size_t(options.icon->width) * std::size_t(options.icon->height) * 4) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(options.icon->rgba.data(), options.icon->width,
                                                           options.icon->height, 32, options.icon->width * 4,
                                                           SDL_PIXELFORMAT_ABGR8888);
    if (icon != nullptr) {
      SDL_SetWindowIcon(w.window, icon);
      SDL_FreeSurface(icon);
    }
  }
  w.gl = SDL_GL_CreateContext(w.window);
  if (w.gl == nullptr) return fail(std::string("no OpenGL 3 context for the window (") + SDL_GetError() + ")");
  SDL_GL_MakeCurrent(w.window, w.gl);
  SDL_GL_SetSwapInterval(options.continuous ? 0 : 1);

  // The renderer's adapter: the one OpenGL device, offered to the program's chooser.
  auto gl_text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  GLint max_texture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  Limits limits;
  limits.max_texture_dimension_2d = std::uint32_t(max_texture > 0 ? max_texture : 0);
  GlAdapter adapter(describe_gl_adapter(gl_text(GL_VENDOR), gl_text(GL_RENDERER)), limits);
  Surface surface{reinterpret_cast<std::uintptr_t>(w.window)};
  if (options.renderer.choose_adapter) {
    ZL_TRY(const Adapter* chosen, (*options.renderer.choose_adapter)({&adapter}, &surface));
    if (chosen != &adapter) return fail("no graphics adapter can draw to the window");
  }
  DeviceRequest request = options.renderer.device_request ? options.renderer.device_request(adapter) : DeviceRequest{};
  if (request.required_limits.worse(adapter.limits()) != request.required_limits) {
    return fail("the graphics adapter cannot give what the window asks of it");
  }
  log::info(LOG_TARGET, "drawing with OpenGL on {}", adapter.info().name);

  w.ctx.emplace();
  Context& ctx = *w.ctx;
  Context::Inner& inner = ctx.inner();
  ImGui::SetCurrentContext(inner.imgui);
  w.imgui_sdl = ImGui_ImplSDL2_InitForOpenGL(w.window, w.gl);
  w.imgui_gl = ImGui_ImplOpenGL3_Init("#version 150");
  if (!w.imgui_sdl || !w.imgui_gl) return fail("the window's renderer could not start");
  ctx.set_texture_backend(std::make_shared<GlTextures>());
  inner.upload_font_texture = [&inner] {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    GLuint exact = GLuint(inner.exact_font_texture);
    if (exact != 0) glDeleteTextures(1, &exact);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    glGenTextures(1, &exact);
    glBindTexture(GL_TEXTURE_2D, exact);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    inner.exact_font_texture = exact;
  };
  inner.fonts_dirty = true;

  auto shared = std::make_shared<Shared>();
  shared->wake_event = SDL_RegisterEvents(1);
  ctx.set_request_repaint_callback([shared](std::chrono::nanoseconds delay) {
    {
      std::lock_guard lock(shared->mutex);
      auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::min(delay, std::chrono::nanoseconds(std::chrono::hours(24 * 365))));
      if (!shared->deadline || at < *shared->deadline) shared->deadline = at;
    }
    SDL_Event e{};
    e.type = shared->wake_event;
    SDL_PushEvent(&e);
  });
  if (!options.decorated) SDL_SetWindowHitTest(w.window, hit_test, shared.get());

  std::filesystem::path store_path;
  if (options.persistence_path) {
    store_path = *options.persistence_path;
  } else if (auto dir = storage_dir(options.app_id)) {
    store_path = *dir / "app.ron";
  }
  Store store(store_path);
  if (!store_path.empty()) {
    auto loaded = Store::load(store_path);
    if (loaded) {
      store = std::move(*loaded);
    } else {
      log::warn(LOG_TARGET, "{}", loaded.error());
    }
  }

  CreationContext creation{ctx, store_path.empty() ? nullptr : &store, display_kind()};
  std::unique_ptr<App> app = creator(creation);
  if (!app) return fail("the program made no application for the window");

  auto save = [&] {
    if (store_path.empty()) return;
    app->save(store);
    if (auto s = store.flush(); !s) log::warn(LOG_TARGET, "couldn't save the window's store: {}", s.error());
  };
  auto last_save = Clock::now();
  bool close_requested = false;
  bool need_frame = true;
  bool follow_up = false;
  long frames = 0;
  for (;;) {
    // Sleep until an event, a requested repaint or the next save.
    if (!need_frame && !options.continuous) {
      std::optional<Clock::time_point> deadline;
      {
        std::lock_guard lock(shared->mutex);
        deadline = shared->deadline;
      }
      Clock::time_point wake_at = last_save + SAVE_EVERY;
      if (deadline && *deadline < wake_at) wake_at = *deadline;
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - Clock::now()).count();
      SDL_Event e;
      if (wait > 0 && SDL_WaitEventTimeout(&e, int(std::min<long long>(wait, 1 << 30))) == 1) SDL_PushEvent(&e);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {
      if (e.type == shared->wake_event) continue;
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_QUIT) close_requested = true;
      if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) close_requested = true;
        need_frame = true;
      }
      if (is_input(e)) {
        need_frame = true;
        follow_up = true;
      }
    }
    if (close_requested) need_frame = true;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->deadline && *shared->deadline <= Clock::now()) need_frame = true;
      if (need_frame || options.continuous) shared->deadline.reset();
    }
    if (Clock::now() - last_save >= SAVE_EVERY) {
      save();
      last_save = Clock::now();
    }
    if (!need_frame && !options.continuous) continue;
    need_frame = false;

    RawInput input;
    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    input.screen_size = Vec2{float(width), float(height)};
    Uint32 state = SDL_GetWindowFlags(w.window);
    input.viewport.inner_rect = Rect{{0, 0}, {float(width), float(height)}};
    input.viewport.maximized = (state & SDL_WINDOW_MAXIMIZED) != 0;
    input.viewport.fullscreen = (state & SDL_WINDOW_FULLSCREEN) != 0;
    input.viewport.minimized = (state & SDL_WINDOW_MINIMIZED) != 0;
    input.viewport.focused = (state & SDL_WINDOW_INPUT_FOCUS) != 0;
    input.viewport.close_requested = close_requested;
    input.focused = input.viewport.focused.value_or(false);
    input.system_theme = platform::system_theme();
    input.time = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    app->raw_input(ctx, input);
    close_requested = false;

    ImGui::SetCurrentContext(inner.imgui);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    begin_pass(ctx, input);
    app->logic(ctx);
    app->ui(ctx);
    FullOutput out = end_pass(ctx);

    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w.window, &dw, &dh);
    glViewport(0, 0, dw, dh);
    auto clear = app->clear_color(ctx.style().visuals);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(w.window);
    if (options.finish_each_frame) glFinish();
    ++frames;

    {
      std::lock_guard lock(shared->mutex);
      shared->drag_area = inner.drag_area;
      shared->interactive = inner.interactive;
      shared->band = inner.resize_band;
    }
    bool cancelled = false;
    for (const ViewportCommand& c : out.viewport_commands) {
      switch (c.kind) {
        case ViewportCommand::Kind::Close: close_requested = true; break;
        case ViewportCommand::Kind::CancelClose: cancelled = true; break;
        case ViewportCommand::Kind::Visible: c.flag ? SDL_ShowWindow(w.window) : SDL_HideWindow(w.window); break;
        case ViewportCommand::Kind::Minimized: c.flag ? SDL_MinimizeWindow(w.window) : SDL_RestoreWindow(w.window); break;
        case ViewportCommand::Kind::Maximized: c.flag ? SDL_MaximizeWindow(w.window) : SDL_RestoreWindow(w.window); break;
        case ViewportCommand::Kind::Focus: SDL_RaiseWindow(w.window); break;
        case ViewportCommand::Kind::RequestUserAttention:
          SDL_FlashWindow(w.window, c.level == AttentionLevel::Critical      ? SDL_FLASH_UNTIL_FOCUSED
                                    : c.level == AttentionLevel::Informational ? SDL_FLASH_BRIEFLY
                                                                               : SDL_FLASH_CANCEL);
          break;
      }
    }
    for (const OpenUrl& url : out.open_urls) {
      if (options.open_url) {
        options.open_url(url);
      } else {
        log::warn(LOG_TARGET, "nothing opens links in this window: {}", url.url);
      }
    }
    if (input.viewport.close_requested && !cancelled) break;
    if (close_requested) need_frame = true;
    if (follow_up) {
      // Input changes what the next frame shows (hover, popups opening), so draw it once more.
      need_frame = true;
      follow_up = false;
    }
    if (out.repaint_after && *out.repaint_after == std::chrono::nanoseconds(0)) need_frame = true;
    if (options.max_frames && frames >= *options.max_frames) break;
  }
  save();
  app.reset();
  return {};
}

}  // namespace tovik_window
