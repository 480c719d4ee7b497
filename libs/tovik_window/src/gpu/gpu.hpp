#pragma once
// The window's renderer: one drawing API behind one interface, opened on one of the adapters the
// backends offer (OpenGL everywhere; Direct3D 11 on Windows), and the way the window picks one.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "tovik_window/image.hpp"
#include "tovik_window/renderer.hpp"

struct SDL_Window;
struct ImDrawData;
struct ImFontAtlas;

namespace tovik_window::gpu {

struct Size {
  int width = 0;
  int height = 0;
};

// How the window asks to be drawn.
struct Settings {
  bool vsync = true;          // off for benchmarks and frame budgets
  bool keep_shown_frame = false;  // the renderer keeps a copy of each frame it presents (screenshots)
};

// The two copies of ImGui's font atlas: ImGui's own, filtered, and an exact one sampled without
// filtering (shapes and text drawn at a baked size on whole pixels).
struct FontTextures {
  TextureId filtered = 0;
  TextureId exact = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Its part in the current ImGui context (the window's), once, before the first frame; the
  // renderer leaves it as it goes, with that context current.
  virtual base::Status start() = 0;
  // The textures the context uploads through (images, pictures); valid as long as the renderer.
  virtual std::shared_ptr<TextureBackend> textures() = 0;
  // Uploads the atlas's glyph coverage as both copies, freeing the ones `fonts` held.
  virtual void upload_font_atlas(ImFontAtlas& atlas, FontTextures& fonts) = 0;
  virtual void free_font_atlas(FontTextures& fonts) = 0;
  // Before ImGui's frame starts.
  virtual void new_frame() = 0;
  // The window's drawing area in pixels.
  virtual Size drawable_size() = 0;
  // Draws the frame over `clear` (straight RGBA) at the window's current size and shows it; false
  // when the device was lost and made again: every texture the context uploaded is back under its
  // id, the font atlas is to be uploaded again.
  virtual bool render(ImDrawData* data, const std::array<float, 4>& clear) = 0;
  // Waits until the GPU has done all the work handed to it (benchmarks).
  virtual void finish() = 0;
  // The frame last shown, top row first, opaque; none when the renderer cannot tell.
  virtual std::optional<ColorImage> read_shown_frame() = 0;
};

// One adapter a backend can open the window on.
class Candidate : public Adapter {
 public:
  // The SDL window flags its window needs.
  virtual std::uint32_t window_flags() const = 0;
  // The renderer on `window`, made with `window_flags`, asking the device for `request`.
  virtual base::Result<std::unique_ptr<Renderer>> open(SDL_Window* window, const DeviceRequest& request,
                                                       const Settings& settings) const = 0;
  // The backend's name in the log and in messages ("OpenGL", "Direct3D 11").
  virtual std::string backend_name() const = 0;
};

// What the backends offer: their adapters, and why a backend in the set offers none.
struct Offer {
  std::vector<std::unique_ptr<Candidate>> candidates;
  // Offered only when nothing else could open the window (Windows' software rasterizer).
  std::vector<std::unique_ptr<Candidate>> last_resort;
  std::vector<std::string> failures;
};

// The OpenGL adapter, described from a context of a hidden window of its own.
void offer_opengl(Offer& offer);
// The Direct3D 11 adapters from DXGI (Windows; elsewhere none).
void offer_direct3d(Offer& offer);

// SDL's error text without the "Success" that some of its failures carry from errno.
std::string sdl_error();

}  // namespace tovik_window::gpu

namespace tovik_window::gpu {

struct Opened {
  SDL_Window* window = nullptr;
  std::unique_ptr<Renderer> renderer;
  std::string backend;
  std::string adapter;
};

// Makes the window with the given SDL flags added to its own.
using WindowMaker = std::function<base::Result<SDL_Window*>(std::uint32_t flags)>;

// The window and its renderer on the adapter the options choose among what the backends in their
// set offer (the renderer's own choice without a chooser: the first, Direct3D's before OpenGL's),
// asking the device for the options' request. An adapter that fails gives way to the chooser's
// next choice among the rest, the last resort after them all; the failure names everything tried.
base::Result<Opened> open(const RendererOptions& options, const Settings& settings, const WindowMaker& make_window);

}  // namespace tovik_window::gpu
