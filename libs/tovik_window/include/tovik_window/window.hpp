#pragma once
// The native window: one SDL2 window drawn by the application object every frame, through
// Direct3D 11 or OpenGL 3 on Windows and OpenGL 3 elsewhere. `run_native` returns when the window's event loop ends.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tovik_window/context.hpp"
#include "tovik_window/image.hpp"
#include "tovik_window/renderer.hpp"
#include "tovik_window/store.hpp"
#include "base/result.hpp"

namespace tovik_window {

enum class DisplayKind { Unknown, X11, Wayland, Windows, Offscreen };

struct WindowOptions {
  std::string title;
  std::string app_id;  // the X11 class, the Wayland app id, and the storage folder's name
  Vec2 inner_size{800, 600};
  std::optional<Vec2> min_inner_size;
  bool decorated = true;
  bool visible = true;
  std::optional<ColorImage> icon;
  // The store's file; none: "app.ron" in the framework's per-user folder for `app_id`.
  std::optional<std::filesystem::path> persistence_path;
  // The framework draws only the fonts the program installs: it has no fallback to system fonts
  // (and so no notice about a character they would have drawn); kept for the options' shape.
  bool system_font_fallback = false;
  RendererOptions renderer;
  // The fonts the program will install in the window's context, baked while the window opens so
  // that its first frame only uploads them; fonts installed otherwise are baked at the first frame.
  std::optional<FontDefinitions> fonts;
  // Carries out the frame's open-link commands; none: they are logged and dropped.
  std::function<void(const OpenUrl&)> open_url;
  // Benchmarks and screenshots: draw every frame, finish the GPU's work after each frame, stop
  // after this many frames; keep each frame shown for `CreationContext::read_shown_frame`.
  bool continuous = false;
  bool finish_each_frame = false;
  std::optional<long> max_frames;
  bool keep_shown_frame = false;
};

struct CreationContext {
  Context ctx;
  Store* storage = nullptr;  // none when the framework has no store
  DisplayKind display = DisplayKind::Unknown;
  // The frame last shown (top row first, opaque), read before the next one draws; none when the
  // renderer cannot tell (Direct3D keeps frames only with `WindowOptions::keep_shown_frame`).
  std::function<std::optional<ColorImage>()> read_shown_frame = {};
  // What draws the window: its backend on its adapter ("Direct3D 11 on …"), for the program's log.
  std::string renderer = {};
};

class App {
 public:
  virtual ~App() = default;
  // Before each frame.
  virtual void logic(Context&) {}
  // Draws the frame.
  virtual void ui(Context& ctx) = 0;
  // Before the frame's input is handed to the toolkit.
  virtual void raw_input(Context&, RawInput&) {}
  // The colour the frame starts from (straight RGBA, 0 to 1).
  virtual std::array<float, 4> clear_color(const Visuals& visuals);
  // Every 30 seconds and when the window closes.
  virtual void save(Store&) {}
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Opens the window and runs its event loop until the window closes; the error of a window that
// cannot be created (no display, no adapter the chooser accepts) is the failure.
base::Status run_native(std::string_view app_name, WindowOptions options, const AppCreator& creator);

// The framework's per-user storage folder for an application id, when the system names one.
std::optional<std::filesystem::path> storage_dir(std::string_view app_id);

// Gives the process the application id the window system reads (on Linux through the process's
// environment, which SDL reads the window class from). `run_native` does it too, but a program
// whose threads read the environment calls it first, before they start: setting a variable while
// another thread reads one can crash that thread. A value the environment already has wins.
void set_application_id(std::string_view app_id);

// Settles what the graphics driver reads from the environment before it loads: on Linux, Mesa's
// shader cache is switched off while the file system that holds it is all but full, where Mesa
// would end the process as it fills the cache. Called, like `set_application_id`, before the
// program's threads start; `run_native` does not call it.
void prepare_graphics_driver();

}  // namespace tovik_window
