// window_preview: the program's real window (`run_native` with `LauncherUi`) over a scripted
// backend that plays one scenario's events, for people to look at and for pictures.
//
//   window_preview [--scenario NAME] [--theme dark|light|system] [--size WxH] [--language CODE]
//                  [--max-frames N] [--screenshot FILE.png] [--list]
//
// The settings start from their defaults and are not saved (the framework keeps its own window
// memory under the preview's application id). Links are not opened. --max-frames draws frames
// without waiting and closes after that many. With --screenshot the window saves its picture once
// the scenario has played and the frames after it have settled, then closes.
#include <GL/gl.h>
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scenarios.hpp"
#include "tovik_window/window.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace {

namespace protocol = zelvanor_launcher_core::protocol;
namespace platform = zelvanor_launcher_core::platform;
namespace ui = zelvanor_launcher_ui;
using Clock = std::chrono::steady_clock;

constexpr std::string_view USAGE =
    "usage: window_preview [--scenario NAME] [--theme dark|light|system] [--size WxH] [--language CODE] "
    "[--max-frames N] [--screenshot FILE.png] [--list]\n";
// Frames drawn after the last event before the picture is taken: hover and popups settle in two,
// progress strips move on their own.
constexpr int SETTLE_FRAMES = 8;

// Hands out the scenario's events once their time has come; commands are noted and dropped.
class ScriptedBackend final : public protocol::Backend {
 public:
  ScriptedBackend(std::vector<window_preview::Step> steps, bool can_install)
      : steps_(std::move(steps)), can_install_(can_install), start_(Clock::now()) {
    std::stable_sort(steps_.begin(), steps_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  }

  void send(protocol::Command command) override {
    if (std::getenv("ZL_PREVIEW_VERBOSE") != nullptr) std::fprintf(stderr, "command %zu\n", command.index());
  }
  std::vector<protocol::Event> poll() override {
    std::vector<protocol::Event> out;
    const double now = elapsed();
    while (next_ < steps_.size() && steps_[next_].at <= now) out.push_back(steps_[next_++].event);
    return out;
  }
  protocol::Capabilities capabilities() override {
    protocol::Capabilities c;
    c.reveal_label = std::string(protocol::Capabilities::reveal_label_for(platform::Os::Windows));
    c.can_install = can_install_;
    return c;
  }
  platform::Platform platform() override { return {platform::Os::Windows, platform::Arch::X64}; }
  std::int64_t now() override { return window_preview::START_TIME + static_cast<std::int64_t>(elapsed()); }

  bool played() const { return next_ >= steps_.size(); }
  // Seconds until the next event is due; none when all have been handed out.
  std::optional<double> next_in() const {
    if (played()) return std::nullopt;
    return std::max(0.0, steps_[next_].at - elapsed());
  }

 private:
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  std::vector<window_preview::Step> steps_;
  bool can_install_ = true;
  std::size_t next_ = 0;
  Clock::time_point start_;
};

// A desktop that answers without touching the machine's own.
class PreviewHost final : public ui::Host {
 public:
  bool title_bar() override { return true; }
  void notify(const std::string& title, const std::string& body) override {
    std::fprintf(stderr, "notification: %s: %s\n", title.c_str(), body.c_str());
  }
  bool has_tray() override { return false; }
  bool has_desktops() override { return false; }
  std::optional<bool> login_item() override { return std::nullopt; }
  base::Status set_login_item(bool) override { return {}; }
  bool reduce_motion() override { return false; }
  std::optional<std::string> pick_folder(const std::optional<std::string>&) override { return std::nullopt; }
  std::optional<std::string> default_install_folder(platform::PackageKind,
                                                    std::optional<platform::Arch>) override {
    return std::string("C:\\Users\\Ana\\AppData\\Local\\Programs");
  }
  std::string discord_url() override { return std::string(zelvanor_launcher_core::addresses::DISCUSSIONS_URL); }
  void quit() override { quit_ = true; }
  bool quitting() const { return quit_; }

 private:
  bool quit_ = false;
};

// The pixels of one of the window's buffers, top row first; none when the buffer holds nothing
// (every byte 0: a driver that doesn't keep it).
std::optional<std::vector<unsigned char>> read_buffer(GLenum buffer, int w, int h) {
  std::vector<unsigned char> rows(static_cast<std::size_t>(w) * h * 4);
  glReadBuffer(buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glReadBuffer(GL_BACK);
  if (glGetError() != GL_NO_ERROR) return std::nullopt;
  if (std::all_of(rows.begin(), rows.end(), [](unsigned char c) { return c == 0; })) return std::nullopt;
  // GL's rows run from the bottom up.
  std::vector<unsigned char> flipped(rows.size());
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    std::copy_n(rows.data() + static_cast<std::size_t>(h - 1 - y) * stride, stride, flipped.data() + y * stride);
  }
  for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;  // the window is opaque
  return flipped;
}

// The frame last shown, as a PNG. Read before the next frame draws: the back buffer still holds
// it where the swap copies (the software renderer of Xvfb and most X11 drivers); else the front.
bool save_shown_frame(const std::string& path) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int w = viewport[2];
  const int h = viewport[3];
  if (w <= 0 || h <= 0) return false;
  auto pixels = read_buffer(GL_BACK, w, h);
  if (!pixels) pixels = read_buffer(GL_FRONT, w, h);
  if (!pixels) return false;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels->data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return false;
  const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

struct Options {
  std::string scenario = "empty";
  ui::theme::ThemeChoice theme = ui::theme::ThemeChoice::Dark;
  std::optional<tovik_window::Vec2> size;  // none: the scenario's, else 1120 x 760
  std::string language = "en";
  std::optional<long> max_frames;
  std::optional<std::string> screenshot;
};

class Preview final : public tovik_window::App {
 public:
  Preview(ui::app::LauncherUi& launcher, ScriptedBackend& backend, PreviewHost& host, const Options& options, bool& saved,
          std::optional<ui::app::Dialog> opening)
      : launcher_(launcher), backend_(backend), host_(host), options_(options), saved_(saved),
        opening_(std::move(opening)) {}

  void logic(tovik_window::Context& ctx) override {
    launcher_.logic(ctx, host_);
    // The scenario's dialog, once the events due at the start are in the rows.
    if (opening_) launcher_.dialog = *std::exchange(opening_, std::nullopt);
    if (host_.quitting()) ctx.send_viewport_command(tovik_window::ViewportCommand::close());
    if (auto next = backend_.next_in()) {
      ctx.request_repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*next)));
    }
  }

  void ui(tovik_window::Context& ctx) override {
    if (options_.screenshot && !taken_) {
      if (backend_.played()) ++settled_;
      // Each frame shows the one before it on the screen: read it before this one draws.
      if (settled_ > SETTLE_FRAMES) {
        taken_ = true;
        saved_ = save_shown_frame(*options_.screenshot);
        if (!saved_) std::fprintf(stderr, "window_preview: couldn't save %s\n", options_.screenshot->c_str());
        ctx.send_viewport_command(tovik_window::ViewportCommand::close());
      }
      ctx.request_repaint();
    }
    launcher_.ui(ctx, host_);
  }

  void raw_input(tovik_window::Context& ctx, tovik_window::RawInput& input) override { launcher_.raw_input(ctx, input); }

  std::array<float, 4> clear_color(const tovik_window::Visuals& visuals) override {
    const ui::theme::Palette& p = visuals.dark_mode ? ui::theme::DARK : ui::theme::LIGHT;
    return {p.bg.r / 255.0f, p.bg.g / 255.0f, p.bg.b / 255.0f, 1.0f};
  }

 private:
  ui::app::LauncherUi& launcher_;
  ScriptedBackend& backend_;
  PreviewHost& host_;
  const Options& options_;
  bool& saved_;
  int settled_ = 0;
  bool taken_ = false;
  std::optional<ui::app::Dialog> opening_;
};

std::optional<tovik_window::Vec2> read_size(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const int w = std::atoi(std::string(text.substr(0, x)).c_str());
  const int h = std::atoi(std::string(text.substr(x + 1)).c_str());
  // The window's own minimum, and what a screen can hold.
  if (w < 720 || h < 500 || w > 7680 || h > 4320) return std::nullopt;
  return tovik_window::Vec2{float(w), float(h)};
}

// Fills `o`; false (with the reason printed) for anything it doesn't know.
bool read_options(int argc, char** argv, Options& o, bool& list) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--list") {
      list = true;
    } else if (a == "--scenario" && has_value) {
      o.scenario = argv[++i];
      if (!window_preview::scenario(o.scenario)) {
        std::fprintf(stderr, "window_preview: unknown scenario '%s' (--list names them)\n", o.scenario.c_str());
        return false;
      }
    } else if (a == "--theme" && has_value) {
      const std::string_view v = argv[++i];
      if (v == "dark") {
        o.theme = ui::theme::ThemeChoice::Dark;
      } else if (v == "light") {
        o.theme = ui::theme::ThemeChoice::Light;
      } else if (v == "system") {
        o.theme = ui::theme::ThemeChoice::System;
      } else {
        std::fprintf(stderr, "window_preview: unknown theme '%s'\n", argv[i]);
        return false;
      }
    } else if (a == "--size" && has_value) {
      const auto size = read_size(argv[++i]);
      if (!size) {
        std::fprintf(stderr, "window_preview: --size is WIDTHxHEIGHT, at least 720x500\n");
        return false;
      }
      o.size = *size;
    } else if (a == "--language" && has_value) {
      o.language = argv[++i];
    } else if (a == "--max-frames" && has_value) {
      const long n = std::atol(argv[++i]);
      if (n <= 0) {
        std::fprintf(stderr, "window_preview: --max-frames takes a positive count\n");
        return false;
      }
      o.max_frames = n;
    } else if (a == "--screenshot" && has_value) {
      o.screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "window_preview: unknown or incomplete option '%s'\n", argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool list = false;
  if (!read_options(argc, argv, options, list)) {
    std::fputs(std::string(USAGE).c_str(), stderr);
    return 2;
  }
  if (list) {
    for (const auto& s : window_preview::scenarios()) std::printf("%-18s %s\n", std::string(s.name).c_str(), std::string(s.about).c_str());
    return 0;
  }

  const window_preview::Scenario chosen = *window_preview::scenario(options.scenario);
  auto scripted = std::make_unique<ScriptedBackend>(chosen.steps, chosen.can_install);
  ScriptedBackend& backend = *scripted;
  ui::settings::Settings settings;
  settings.theme = options.theme;
  settings.language = options.language;
  tovik_window::Context windowless;
  ui::app::LauncherUi launcher(windowless, std::move(scripted), std::move(settings));
  PreviewHost host;

  tovik_window::WindowOptions w;
  w.title = "Zelvanor Launcher";
  w.app_id = "org.zelvanor.window-preview";
  w.inner_size = options.size.value_or(window_preview::scenario(options.scenario)->size.value_or(tovik_window::Vec2{1120, 760}));
  w.min_inner_size = tovik_window::Vec2{720, 500};
  w.decorated = false;
  w.persistence_path = std::nullopt;
  w.max_frames = options.max_frames;
  // Frames are drawn on input and repaint requests; a frame budget is meant as frames drawn.
  w.continuous = options.max_frames.has_value();
  if (auto img = tovik_window::decode_image(ui::icons::brand_mark().bytes)) w.icon = std::move(*img);
  w.open_url = [](const tovik_window::OpenUrl& url) { std::fprintf(stderr, "would open %s\n", url.url.c_str()); };

  bool saved = false;
  const auto status = tovik_window::run_native(w.title, std::move(w), [&](tovik_window::CreationContext& cc) {
    launcher.attach(cc.ctx);
    return std::make_unique<Preview>(launcher, backend, host, options, saved, chosen.dialog);
  });
  if (!status) {
    std::fprintf(stderr, "window_preview: %s\n", status.error().c_str());
    return 1;
  }
  if (options.screenshot && !saved) return 1;
  return 0;
}
