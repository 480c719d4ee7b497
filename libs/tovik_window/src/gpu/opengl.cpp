// The OpenGL 3.2 renderer: a core context on the window, ImGui's OpenGL 3 backend, and the
// textures with their filters and wraps.
// No GL_GLEXT_PROTOTYPES: Windows' opengl32.dll exports only OpenGL 1.1, so every later function
// is asked of the context (SDL_GL_GetProcAddress) and a direct call to one doesn't compile.
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "gpu/gpu.hpp"

namespace tovik_window::gpu {
namespace {
using base::fail;
using base::Status;

constexpr int MAJOR = 3;
constexpr int MINOR = 2;

class GlTextures final : public TextureBackend {
 public:
  explicit GlTextures(PFNGLGENERATEMIPMAPPROC generate_mipmap) : generate_mipmap_(generate_mipmap) {}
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
    if (options.mipmaps) generate_mipmap_(GL_TEXTURE_2D);
    return TextureId(tex);
  }
  void free(TextureId id) override {
    GLuint tex = GLuint(id);
    glDeleteTextures(1, &tex);
  }

 private:
  PFNGLGENERATEMIPMAPPROC generate_mipmap_;  // OpenGL 3.0
};

void set_context_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, MAJOR);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, MINOR);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

// The context's version from GL_VERSION ("3.3 (Core Profile) Mesa ...", "1.1.0"): a driver that
// cannot give the version asked for may hand out an older context (Windows' own OpenGL 1.1).
bool version_at_least(const char* text, int major, int minor) {
  int a = 0, b = 0;
  if (text == nullptr || std::sscanf(text, "%d.%d", &a, &b) != 2) return false;
  return a > major || (a == major && b >= minor);
}

std::string gl_text(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

class GlRenderer final : public Renderer {
 public:
  GlRenderer(SDL_Window* window, SDL_GLContext gl, bool swizzle, std::shared_ptr<GlTextures> textures,
             const Settings& settings)
      : window_(window), gl_(gl), swizzle_(swizzle), textures_(std::move(textures)), settings_(settings) {}
  ~GlRenderer() override {
    if (imgui_) ImGui_ImplOpenGL3_Shutdown();
    SDL_GL_DeleteContext(gl_);
  }
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  Status start() override {
    imgui_ = ImGui_ImplOpenGL3_Init("#version 150");
    if (!imgui_) return fail("ImGui's OpenGL 3 renderer could not start");
    return {};
  }

  std::shared_ptr<TextureBackend> textures() override { return textures_; }

  // The atlas' glyph coverage, one byte a texel drawn white where the context swizzles, else RGBA.
  void upload_font_atlas(ImFontAtlas& atlas, FontTextures& fonts) override {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    free_font_atlas(fonts);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    if (swizzle_) {
      atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    } else {
      atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    // ImGui's own is filtered, the exact copy is not; both wrap as ImGui's would (a glyph at the
    // atlas' edge, drawn scaled, blends with the opposite edge).
    for (auto [target, filter] : {std::pair{&fonts.filtered, GL_LINEAR}, std::pair{&fonts.exact, GL_NEAREST}}) {
      GLuint tex = 0;
      glGenTextures(1, &tex);
      glBindTexture(GL_TEXTURE_2D, tex);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      if (swizzle_) {
        const GLint white_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_coverage);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      }
      *target = TextureId(tex);
    }
  }

  void free_font_atlas(FontTextures& fonts) override {
    for (TextureId* t : {&fonts.filtered, &fonts.exact}) {
      GLuint old = GLuint(*t);
      if (old != 0) glDeleteTextures(1, &old);
      *t = 0;
    }
  }

  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  Size drawable_size() override {
    Size s;
    SDL_GL_GetDrawableSize(window_, &s.width, &s.height);
    return s;
  }

  bool render(ImDrawData* data, const std::array<float, 4>& clear) override {
    const Size s = drawable_size();
    glViewport(0, 0, s.width, s.height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    SDL_GL_SwapWindow(window_);
    return true;
  }

  void finish() override { glFinish(); }

  // Read before the next frame draws: the back buffer still holds it where the swap copies (the
  // software renderer of Xvfb and most X11 drivers); else the front.
  std::optional<ColorImage> read_shown_frame() override {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2];
    const int h = viewport[3];
    if (w <= 0 || h <= 0) return std::nullopt;
    auto pixels = read_buffer(GL_BACK, w, h);
    if (!pixels) pixels = read_buffer(GL_FRONT, w, h);
    return pixels;
  }

 private:
  // The pixels of one of the window's buffers, top row first; none when the buffer holds nothing
  // (every byte 0: a driver that doesn't keep it).
  static std::optional<ColorImage> read_buffer(GLenum buffer, int w, int h) {
    std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 4);
    glReadBuffer(buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glReadBuffer(GL_BACK);
    if (glGetError() != GL_NO_ERROR) return std::nullopt;
    if (std::all_of(rows.begin(), rows.end(), [](std::uint8_t c) { return c == 0; })) return std::nullopt;
    // GL's rows run from the bottom up.
    ColorImage image;
    image.width = w;
    image.height = h;
    image.rgba.resize(rows.size());
    const std::size_t stride = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
      std::copy_n(rows.data() + std::size_t(h - 1 - y) * stride, stride, image.rgba.data() + std::size_t(y) * stride);
    }
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // the window is opaque
    return image;
  }

  SDL_Window* window_;
  SDL_GLContext gl_;
  bool swizzle_;
  std::shared_ptr<GlTextures> textures_;
  Settings settings_;
  bool imgui_ = false;
};

class GlCandidate final : public Candidate {
 public:
  GlCandidate(AdapterInfo info, Limits limits) : info_(std::move(info)), limits_(limits) {}
  AdapterInfo info() const override { return info_; }
  bool is_surface_supported(const Surface&) const override { return true; }
  Limits limits() const override { return limits_; }
  std::uint32_t window_flags() const override { return SDL_WINDOW_OPENGL; }
  std::string backend_name() const override { return "OpenGL"; }

  base::Result<std::unique_ptr<Renderer>> open(SDL_Window* window, const DeviceRequest&,
                                               const Settings& settings) const override {
    set_context_attributes();
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (gl == nullptr) return fail("no OpenGL " + version() + " context (" + sdl_error() + ")");
    SDL_GL_MakeCurrent(window, gl);
    const std::string v = gl_text(GL_VERSION);
    if (!version_at_least(v.c_str(), MAJOR, MINOR)) {
      SDL_GL_DeleteContext(gl);
      return fail("the context is OpenGL " + (v.empty() ? std::string("of no version") : v) + ", not " + version());
    }
    SDL_GL_SetSwapInterval(settings.vsync ? 1 : 0);
    auto* generate_mipmap = reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(SDL_GL_GetProcAddress("glGenerateMipmap"));
    if (generate_mipmap == nullptr) {
      SDL_GL_DeleteContext(gl);
      return fail("the OpenGL context has no glGenerateMipmap");
    }
    // The atlas drawn white through a texture swizzle, one byte a texel: a quarter of the memory
    // of RGBA. Not on a software rasterizer: llvmpipe samples a swizzled one-channel texture on a
    // slower path than RGBA, which made every frame dearer (the table's by a third, bench/run
    // window). RGBA there, and where the context has no swizzle.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool software = describe_gl_adapter("", gl_text(GL_RENDERER)).device_type == DeviceType::Cpu;
    const bool swizzle = (major > 3 || (major == 3 && minor >= 3)) && !software;
    auto renderer = std::make_unique<GlRenderer>(window, gl, swizzle, std::make_shared<GlTextures>(generate_mipmap), settings);
    return std::unique_ptr<Renderer>(std::move(renderer));
  }

  static std::string version() { return std::to_string(MAJOR) + "." + std::to_string(MINOR); }

 private:
  AdapterInfo info_;
  Limits limits_;
};

}  // namespace

std::string sdl_error() {
  std::string e = SDL_GetError();
  // SDL appends strerror(errno) to some failures where errno says nothing ("...: Success").
  for (std::string_view tail : {": Success.", ": Success", "Success."}) {
    if (e.size() >= tail.size() && e.compare(e.size() - tail.size(), tail.size(), tail) == 0) {
      e.resize(e.size() - tail.size());
      break;
    }
  }
  return e.empty() ? std::string("no reason given") : e;
}

void offer_opengl(Offer& offer) {
  set_context_attributes();
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (probe == nullptr) {
    offer.failures.push_back("OpenGL: no window for it (" + sdl_error() + ")");
    return;
  }
  SDL_GLContext gl = SDL_GL_CreateContext(probe);
  if (gl == nullptr) {
    offer.failures.push_back("OpenGL: no OpenGL " + GlCandidate::version() + " context (" + sdl_error() + ")");
    SDL_DestroyWindow(probe);
    return;
  }
  SDL_GL_MakeCurrent(probe, gl);
  const std::string v = gl_text(GL_VERSION);
  if (!version_at_least(v.c_str(), MAJOR, MINOR)) {
    offer.failures.push_back("OpenGL: the system gives OpenGL " + (v.empty() ? std::string("of no version") : v) +
                             ", not " + GlCandidate::version());
  } else {
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    Limits limits;
    limits.max_texture_dimension_2d = std::uint32_t(max_texture > 0 ? max_texture : 0);
    offer.candidates.push_back(std::make_unique<GlCandidate>(describe_gl_adapter(gl_text(GL_VENDOR), gl_text(GL_RENDERER)), limits));
  }
  SDL_GL_MakeCurrent(probe, nullptr);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(probe);
}

}  // namespace tovik_window::gpu
