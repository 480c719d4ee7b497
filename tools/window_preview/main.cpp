// window_preview: the program's real window (`run_native` with `LauncherUi`) over a scripted
// backend that plays one scenario's events, for people to look at and for pictures.
//
//   window_preview [--scenario NAME] [--theme dark|light|system] [--size WxH] [--language CODE]
//                  [--max-frames N] [--screenshot FILE.png] [--layout FILE.json] [--bench] [--seconds S]
//                  [--list]
//
// --bench finishes the GPU's work after each frame and prints "frames=N median_cpu_us=X" (the
// process's CPU time between frames) at the end; --seconds S closes the window after S seconds
// and prints "drawn=N idle_frames=M", M being the frames drawn after the first two seconds.
// The settings start from their defaults and are not saved (the framework keeps its own window
// memory under the preview's application id). Links are not opened. --max-frames draws frames
// without waiting and closes after that many. With --screenshot the window saves its picture once
// the scenario has played and the frames after it have settled, then closes. --layout writes the
// accessibility nodes of the frame on the screen (role, label, rectangle in points, state, a field's
// text) as JSON, again whenever they change; with --screenshot it stops at the frame the picture shows.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "process.hpp"
#include "scenarios.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_window/window.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"
#include "zelvanor_launcher_ui/preview.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace {

namespace protocol = zelvanor_launcher_core::protocol;
namespace platform = zelvanor_launcher_core::platform;
namespace ui = zelvanor_launcher_ui;
using Clock = std::chrono::steady_clock;

constexpr std::string_view USAGE =
    "usage: window_preview [--scenario NAME] [--theme dark|light|system] [--size WxH] [--language CODE] "
    "[--max-frames N] [--screenshot FILE.png] [--layout FILE.json] [--bench] [--seconds S] [--list]\n";
// Frames drawn after the last event before the picture is taken: hover and popups settle in two,
// progress strips move on their own.
constexpr int SETTLE_FRAMES = 8;
// Frames a dialog takes to be measured and placed before a popup can open over it.
constexpr int POPUP_AFTER_FRAMES = 4;

// Hands out the scenario's events once their time has come; commands are noted and dropped.
class ScriptedBackend final : public protocol::Backend {
 public:
  ScriptedBackend(std::vector<window_preview::Step> steps, bool can_install, platform::Os os)
      : steps_(std::move(steps)), can_install_(can_install), os_(os), start_(Clock::now()) {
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
    c.reveal_label = std::string(protocol::Capabilities::reveal_label_for(os_));
    c.can_install = can_install_;
    return c;
  }
  platform::Platform platform() override { return {os_, platform::Arch::X64}; }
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
  platform::Os os_ = platform::Os::Windows;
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
  // A login item of its own, so the settings show the row; nothing reaches the machine's.
  std::optional<bool> login_item() override { return login_item_; }
  base::Status set_login_item(bool on) override {
    login_item_ = on;
    return {};
  }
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
  bool login_item_ = false;
};

// The frame last shown, as a PNG. Read before the next frame draws.
bool save_shown_frame(const std::function<std::optional<tovik_window::ColorImage>()>& read, const std::string& path) {
  std::optional<tovik_window::ColorImage> frame = read ? read() : std::nullopt;
  if (!frame) return false;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(frame->rgba.data(), frame->width, frame->height, 32,
                                                            frame->width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return false;
  const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

std::string_view role_name(tovik_window::Role role) {
  using tovik_window::Role;
  switch (role) {
    case Role::Label: return "label";
    case Role::Button: return "button";
    case Role::Link: return "link";
    case Role::CheckBox: return "checkbox";
    case Role::ComboBox: return "combobox";
    case Role::List: return "list";
    case Role::ListItem: return "listitem";
    case Role::ProgressIndicator: return "progress";
    case Role::Image: return "image";
    case Role::Group: return "group";
    case Role::TextField: return "textfield";
  }
  return "unknown";
}

// The accessibility nodes of the pass just drawn, for checks that look for things on the screen.
std::string layout_json(const tovik_window::Context& ctx) {
  namespace json = zelvanor_launcher_core::json;
  json::Value nodes = json::Value::array();
  for (const tovik_window::AccessNode& n : ctx.access_nodes()) {
    json::Value node = {{"role", role_name(n.role)},
                        {"label", n.label},
                        {"rect", {n.rect.min.x, n.rect.min.y, n.rect.max.x, n.rect.max.y}},
                        {"enabled", n.enabled},
                        {"hovered", n.hovered},
                        {"selected", n.selected},
                        {"focused", n.focused}};
    if (n.checked) node["checked"] = *n.checked;
    if (n.value) node["value"] = *n.value;
    if (!n.value_text.empty()) node["text"] = n.value_text;
    nodes.push_back(std::move(node));
  }
  const json::Value doc = {{"pixels_per_point", ctx.pixels_per_point()}, {"nodes", std::move(nodes)}};
  return json::write_pretty(doc) + "\n";
}

struct Options {
  std::string scenario = "empty";
  ui::theme::ThemeChoice theme = ui::theme::ThemeChoice::Dark;
  std::optional<tovik_window::Vec2> size;  // none: the scenario's, else 1120 x 760
  std::string language = "en";
  std::optional<long> max_frames;
  std::optional<std::string> screenshot;
  std::optional<std::string> layout;
  bool bench = false;
  std::optional<double> seconds;
};

class Preview final : public tovik_window::App {
 public:
  Preview(ui::app::LauncherUi& launcher, ScriptedBackend& backend, PreviewHost& host, const Options& options, bool& saved,
          std::optional<ui::app::preview::Opening> opening, std::optional<tovik_window::Id> popup,
          std::function<std::optional<tovik_window::ColorImage>()> read_shown_frame)
      : launcher_(launcher), backend_(backend), host_(host), options_(options), saved_(saved),
        opening_(std::move(opening)), popup_(popup), read_shown_frame_(std::move(read_shown_frame)) {}

  void logic(tovik_window::Context& ctx) override {
    launcher_.logic(ctx, host_);
    // The scenario's dialog, once the events due at the start are in the rows.
    if (opening_) ui::app::preview::open(launcher_, *std::exchange(opening_, std::nullopt));
    if (host_.quitting()) ctx.send_viewport_command(tovik_window::ViewportCommand::close());
    if (auto next = backend_.next_in()) {
      ctx.request_repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*next)));
    }
  }

  ~Preview() override {
    if (options_.bench) {
      std::sort(cpu_.begin(), cpu_.end());
      std::printf("frames=%zu median_cpu_us=%.1f\n", cpu_.size() + 1, cpu_.empty() ? 0.0 : cpu_[cpu_.size() / 2] * 1e6);
    }
    if (options_.seconds) std::printf("drawn=%ld idle_frames=%ld\n", drawn_, idle_frames_);
  }

  void ui(tovik_window::Context& ctx) override {
    const double cpu = window_preview::process_cpu_seconds();
    if (last_cpu_ >= 0) cpu_.push_back(cpu - last_cpu_);
    last_cpu_ = cpu;
    ++drawn_;
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_).count();
    if (since > 2) ++idle_frames_;
    if (options_.seconds) {
      if (since >= *options_.seconds) {
        ctx.send_viewport_command(tovik_window::ViewportCommand::close());
      } else {
        // A wake-up at the end draws the frame that closes the window. Asked for again in every
        // frame: a frame's requests replace the ones before it, so one asked for only once is
        // lost to the next frame's later wake-ups (a minute away, for the "ago" texts).
        ctx.request_repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(*options_.seconds - since)));
      }
    }
    // The scenario's popup, once the dialog under it has been measured and placed, and a few
    // frames after it for the popup to measure itself: frames are asked for, as nothing else
    // draws one in a window left alone.
    if (popup_ && launcher_.dialog_open()) {
      if (++dialog_frames_ > POPUP_AFTER_FRAMES) {
        tovik_ui::popup::open(ctx, *std::exchange(popup_, std::nullopt));
        popup_frames_ = SETTLE_FRAMES;
      }
      ctx.request_repaint();
    } else if (popup_frames_ > 0) {
      --popup_frames_;
      ctx.request_repaint();
    }
    if (options_.screenshot && !taken_) {
      if (backend_.played() && !popup_) ++settled_;
      // Each frame shows the one before it on the screen: read it before this one draws.
      if (settled_ > SETTLE_FRAMES) {
        taken_ = true;
        saved_ = save_shown_frame(read_shown_frame_, *options_.screenshot);
        if (!saved_) std::fprintf(stderr, "window_preview: couldn't save %s\n", options_.screenshot->c_str());
        ctx.send_viewport_command(tovik_window::ViewportCommand::close());
      }
      ctx.request_repaint();
    }
    launcher_.ui(ctx, host_);
    // With a picture, the layout stops at the frame it shows.
    if (options_.layout && !taken_) {
      std::string layout = layout_json(ctx);
      if (layout != layout_) {
        // Renamed over the old file, so a reader never sees half of it.
        if (const base::Status written = base::files::write_atomic(*options_.layout, layout); !written) {
          std::fprintf(stderr, "window_preview: couldn't write %s: %s\n", options_.layout->c_str(), written.error().text().c_str());
        }
        layout_ = std::move(layout);
      }
    }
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
  std::vector<double> cpu_;
  double last_cpu_ = -1;
  long drawn_ = 0;
  long idle_frames_ = 0;
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  std::optional<ui::app::preview::Opening> opening_;
  std::optional<tovik_window::Id> popup_;
  int dialog_frames_ = 0;
  int popup_frames_ = 0;
  std::string layout_;
  std::function<std::optional<tovik_window::ColorImage>()> read_shown_frame_;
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
    } else if (a == "--layout" && has_value) {
      o.layout = argv[++i];
    } else if (a == "--bench") {
      o.bench = true;
    } else if (a == "--seconds" && has_value) {
      const double seconds = std::atof(argv[++i]);
      if (!(seconds > 2 && seconds <= 3600)) {
        std::fprintf(stderr, "window_preview: --seconds takes a time above 2 s and at most an hour\n");
        return false;
      }
      o.seconds = seconds;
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
  auto scripted = std::make_unique<ScriptedBackend>(chosen.steps, chosen.can_install, chosen.os);
  ScriptedBackend& backend = *scripted;
  ui::settings::Settings settings;
  settings.theme = options.theme;
  settings.language = options.language;
  if (chosen.setup != nullptr) chosen.setup(settings);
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
  w.finish_each_frame = options.bench;
  w.keep_shown_frame = options.screenshot.has_value();
  // The renderer's backend variable, as the program reads it (the pictures of each renderer), and
  // the program's request: the default lowered to what the adapter gives.
  if (auto backends = tovik_window::backends_from_env()) w.renderer.backends = *backends;
  w.renderer.device_request = [](const tovik_window::Adapter& adapter) {
    return tovik_window::DeviceRequest{"window_preview", tovik_window::Limits{}.worse(adapter.limits())};
  };
  if (auto img = tovik_window::decode_image(ui::icons::brand_mark().bytes)) w.icon = std::move(*img);
  w.open_url = [](const tovik_window::OpenUrl& url) { std::fprintf(stderr, "would open %s\n", url.url.c_str()); };

  bool saved = false;
  const auto status = tovik_window::run_native(w.title, std::move(w), [&](tovik_window::CreationContext& cc) {
    window_preview::keep_gl_driver_loaded();
    launcher.attach(cc.ctx);
    return std::make_unique<Preview>(launcher, backend, host, options, saved, chosen.dialog, chosen.popup,
                                     cc.read_shown_frame);
  });
  if (!status) {
    std::fprintf(stderr, "window_preview: %s\n", status.error().text().c_str());
    return 1;
  }
  if (options.screenshot && !saved) return 1;
  return 0;
}
