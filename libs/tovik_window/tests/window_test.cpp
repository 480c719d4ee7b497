// The native window on SDL's offscreen video driver (no display needed), each run in a forked
// child so SDL's and Mesa's process-wide state stays there.
#include <gtest/gtest.h>
#include <imgui.h>

#include <thread>

#include "testsupport/testsupport.hpp"
#include "tovik_window/window.hpp"

namespace tovik_window {
namespace {

WindowOptions offscreen_options(std::filesystem::path store) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.title = "test";
  o.app_id = "org.zelvanor.test";
  o.inner_size = {320, 200};
  o.persistence_path = std::move(store);
  o.max_frames = 200;  // a stuck test ends anyway
  return o;
}

// Frame 1 asks to close; frame 2 sees the request and cancels it; frame 3 asks again; frame 4
// lets it through. The store is handed to `save` and written when the window closes.
struct Closer final : App {
  explicit Closer(std::string* log) : log_(log) {}
  void ui(Context& ctx) override {
    ++frames;
    bool requested = ctx.viewport().close_requested;
    *log_ += requested ? "R" : "-";
    if (frames == 1 || frames == 3) ctx.send_viewport_command(ViewportCommand::close());
    if (frames == 2 && requested) {
      ctx.send_viewport_command(ViewportCommand::cancel_close());
      ctx.request_repaint();
    }
  }
  void save(Store& store) override { store.set_string("settings", "(frames:" + std::to_string(frames) + ")"); }
  int frames = 0;
  std::string* log_;
};

TEST(Window, CloseRequestsCanBeCancelledAndTheStoreIsSavedAtExit) {
  testsupport::TempDir dir;
  auto store = dir.path() / "app.ron";
  testsupport::write_file(store, "{\r\n    \"framework\": \"kept\",\r\n}");
  std::string out = testsupport::in_child([&] {
    std::string log;
    std::string seen;
    auto status = run_native("test", offscreen_options(store), [&](CreationContext& cc) {
      seen = cc.storage ? cc.storage->get_string("framework").value_or("?") : "none";
      seen += cc.display == DisplayKind::Offscreen ? " offscreen" : " other";
      return std::make_unique<Closer>(&log);
    });
    return (status ? std::string("ok") : status.error().text()) + " " + seen + " " + log;
  });
  // Frames between the requests come from the window's own events; the close requests are what counts.
  EXPECT_TRUE(out.starts_with("ok kept offscreen ")) << out;
  std::string log = out.substr(out.rfind(' ') + 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), 'R'), 2) << log;
  EXPECT_EQ(log.back(), 'R') << log;
  std::string text = testsupport::read_file(store);
  EXPECT_NE(text.find("\"framework\": \"kept\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"settings\": \"(frames:"), std::string::npos) << text;
}

struct Waiter final : App {
  void ui(Context& ctx) override {
    ++frames;
    if (!started) {
      started = true;
      worker = std::thread([c = ctx]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.request_repaint();  // from another thread, as the backend's wake does
      });
    } else if (woken_frame == 0 && std::chrono::steady_clock::now() - begun >= std::chrono::milliseconds(300)) {
      woken_frame = frames;
      ctx.send_viewport_command(ViewportCommand::close());
    }
  }
  ~Waiter() override {
    if (worker.joinable()) worker.join();
  }
  int frames = 0;
  int woken_frame = 0;
  bool started = false;
  std::thread worker;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
};

TEST(Window, SleepsUntilAnotherThreadAsksForARepaint) {
  testsupport::TempDir dir;
  std::string out = testsupport::in_child([&] {
    auto status = run_native("test", offscreen_options(dir.path() / "app.ron"),
                             [](CreationContext&) { return std::make_unique<Waiter>(); });
    return std::string(status ? "ok" : status.error().text());
  });
  // The loop ended, so a frame ran after the wake; with no wake it would sleep until the 30-second save.
  EXPECT_EQ(out, "ok");
}

// Each frame puts a callback in its draw list, which only drawing the frame calls, and logs how
// many frames were drawn before it; the window starts hidden and its third frame shows it.
struct Shower final : App {
  explicit Shower(std::string* log) : log_(log) {}
  void ui(Context& ctx) override {
    ++frames;
    *log_ += std::to_string(drawn);
    ImGui::GetForegroundDrawList()->AddCallback(
        [](const ImDrawList*, const ImDrawCmd* cmd) { ++*static_cast<int*>(cmd->UserCallbackData); }, &drawn);
    if (frames == 3) ctx.send_viewport_command(ViewportCommand::visible(true));
    if (drawn > 0) ctx.send_viewport_command(ViewportCommand::close());
    ctx.request_repaint();
  }
  int frames = 0;
  int drawn = 0;
  std::string* log_;
};

TEST(Window, AHiddenWindowRunsItsFramesButDrawsOnlyOnceShown) {
  testsupport::TempDir dir;
  std::string out = testsupport::in_child([&] {
    WindowOptions o = offscreen_options(dir.path() / "app.ron");
    o.visible = false;
    std::string log;
    auto status = run_native("test", o, [&](CreationContext&) { return std::make_unique<Shower>(&log); });
    return (status ? std::string("ok") : status.error().text()) + " " + log;
  });
  // Frames 1 to 3 ran hidden and the fourth, the first shown, was drawn (then the close request
  // is seen by one more frame).
  EXPECT_TRUE(out.starts_with("ok 00001")) << out;
}

// Asks for a repaint in every frame for half a second, then closes; counts its frames.
struct Spinner final : App {
  explicit Spinner(int* frames) : frames_(frames) {}
  void ui(Context& ctx) override {
    ++*frames_;
    if (std::chrono::steady_clock::now() - start_ >= std::chrono::milliseconds(500)) {
      ctx.send_viewport_command(ViewportCommand::close());
    }
    ctx.request_repaint();
  }
  int* frames_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST(Window, AHiddenWindowAskingForRepaintsRunsAFramePerRefreshNotABusyLoop) {
  testsupport::TempDir dir;
  std::string out = testsupport::in_child([&] {
    WindowOptions o = offscreen_options(dir.path() / "app.ron");
    o.visible = false;
    int frames = 0;
    auto status = run_native("test", o, [&](CreationContext&) { return std::make_unique<Spinner>(&frames); });
    return (status ? std::string("ok") : status.error().text()) + " " + std::to_string(frames);
  });
  ASSERT_TRUE(out.starts_with("ok ")) << out;
  // 500 ms at one frame per 16 ms is about 32 frames; a busy loop runs thousands. A loaded machine
  // only runs fewer.
  EXPECT_LE(std::stoi(out.substr(3)), 40) << out;
}

TEST(Window, TheAdapterChoosersErrorIsTheWindowsError) {
  testsupport::TempDir dir;
  std::string out = testsupport::in_child([&] {
    WindowOptions o = offscreen_options(dir.path() / "app.ron");
    o.renderer.choose_adapter = [](const std::vector<const Adapter*>& adapters, const Surface*)
        -> base::Result<const Adapter*> {
      if (adapters.size() != 1 || adapters[0]->info().backend != GraphicsBackend::Gl) return adapters.front();
      return base::fail("no graphics adapter can draw to the window");
    };
    auto status = run_native("test", o, [](CreationContext&) -> std::unique_ptr<App> { return nullptr; });
    return status ? std::string("ok") : status.error().text();
  });
  EXPECT_EQ(out, "no graphics adapter can draw to the window");
}

}  // namespace
}  // namespace tovik_window
