// The native window on a real X server with a window manager (tests/xvfb/x11.sh runs these under
// Xvfb and openbox with ZL_X11_TESTS=1; elsewhere they are skipped). xdotool plays the person.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testsupport/testsupport.hpp"
#include "tovik_window/ui.hpp"
#include "tovik_window/window.hpp"

namespace tovik_window {
namespace {

constexpr const char* TITLE = "tovik-x11-test";

bool on_x11() { return std::getenv("ZL_X11_TESTS") != nullptr && std::getenv("DISPLAY") != nullptr; }

WindowOptions x11_options(std::filesystem::path store) {
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  WindowOptions o;
  o.title = TITLE;
  o.app_id = "org.zelvanor.x11test";
  o.inner_size = {320, 200};
  o.decorated = false;  // the hit test's drag area, as the launcher's own title bar
  o.persistence_path = std::move(store);
  return o;
}

// Waits for the window to be shown and framed, then runs xdotool `steps` against it ($w); sets
// `done` once they ran.
std::thread drive(std::string steps, std::atomic<bool>* done = nullptr) {
  return std::thread([steps = std::move(steps), done] {
    std::string script = std::string("w=$(xdotool search --sync --onlyvisible --name '^") + TITLE + "$' | head -n 1); " +
                         "for i in $(seq 100); do xprop -id $w _NET_FRAME_EXTENTS | grep -q = && break; sleep 0.1; done; " +
                         "sleep 0.3; " + steps;
    int rc = std::system(script.c_str());
    (void)rc;
    if (done) *done = true;
  });
}

// Runs the app `make(report)` builds in a window of a child process: "ok " or the run's failure,
// then what the app wrote into `report` as it ended.
template <class Make>
std::string run_in_window(const testsupport::TempDir& dir, Make make) {
  return testsupport::in_child([&] {
    std::string report;
    auto status = run_native("test", x11_options(dir.path() / "app.ron"), [&](CreationContext&) { return make(&report); });
    return std::string(status ? "ok " : status.error().text() + " ") + report;
  });
}

// Records the wheel events the hook is handed and the double-clicks on the drag area (the top
// 40 points); closes once both came, or after 30 seconds.
struct Watcher final : App {
  Watcher(std::string steps, std::string* report) : steps_(std::move(steps)), report_(report) {}
  ~Watcher() override {
    if (driver_.joinable()) driver_.join();
    *report_ = "wheel " + wheel + "doubles " + std::to_string(doubles);
  }
  void raw_input(Context&, RawInput& input) override {
    for (const InputEvent& e : input.events) {
      if (e.kind == InputEvent::Kind::Wheel) wheel += std::to_string(int(e.pos.y)) + (e.unit == WheelUnit::Line ? "L " : "? ");
    }
  }
  void ui(Context& ctx) override {
    if (!driver_.joinable()) driver_ = drive(steps_);
    ctx.central_panel([&](Ui& ui) {
      if (ui.window_drag_area(Rect{{0, 0}, {320, 40}}, Id::of("bar")).double_clicked) ++doubles;
    });
    ctx.request_repaint_after(std::chrono::milliseconds(100));
    bool done = !wheel.empty() && doubles > 0;
    if (done || std::chrono::steady_clock::now() - begun > std::chrono::seconds(30)) ctx.send_viewport_command(ViewportCommand::close());
  }
  std::string wheel;
  int doubles = 0;
  std::string steps_;
  std::string* report_;
  std::thread driver_;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
};

TEST(X11, AWheelStepReachesTheHookAndADoubleClickOnTheDragAreaIsReported) {
  if (!on_x11()) GTEST_SKIP() << "needs ZL_X11_TESTS and an X server with a window manager (tests/xvfb/x11.sh)";
  testsupport::TempDir dir;
  std::string out = run_in_window(dir, [&](std::string* report) {
    // Wheel down over the body, then a person's double-click on the bar: each press held 80 ms
    // (the window manager's move starts and ends on the first), 150 ms between them, from one
    // xdotool (on a loaded machine a second one takes longer to start than a double-click).
    return std::make_unique<Watcher>(
        "xdotool mousemove --window $w 160 120 click 5; sleep 0.3; "
        "xdotool mousemove --window $w 100 20; sleep 0.3; "
        "xdotool mousedown 1 sleep 0.08 mouseup 1 sleep 0.15 mousedown 1 sleep 0.08 mouseup 1",
        report);
  });
  // One line down, in lines, with no modifiers; one double-click although the window manager
  // took both presses.
  EXPECT_EQ(out, "ok wheel -1L doubles 1");
}

// A busy program, 700 ms a frame, reads each press long after it happened. A click on the drag
// area that was let go before the program read it starts no window-manager move (else the window
// would ride along with the pointer until the next click), and a double-click made at a person's
// pace is one, timed as the hand made it.
struct Busy final : App {
  Busy(std::filesystem::path dir, std::string* report) : dir_(std::move(dir)), report_(report) {}
  ~Busy() override {
    if (driver_.joinable()) driver_.join();
    *report_ = "doubles " + std::to_string(doubles) + " at " + testsupport::TempDir::read(dir_ / "before") + " then " +
               testsupport::TempDir::read(dir_ / "after");
  }
  void ui(Context& ctx) override {
    if (!driver_.joinable()) {
      const std::string position = "xdotool getwindowgeometry $w | sed -n 's/.*Position: \\([0-9]*,[0-9]*\\).*/\\1/p' | tr -d '\\n' > ";
      driver_ = drive("xdotool mousemove --window $w 100 20; sleep 0.3; "
                      "xdotool mousedown 1 sleep 0.08 mouseup 1; sleep 2; " +
                          position + "'" + (dir_ / "before").string() + "'; "
                      "xdotool mousemove_relative 120 90; sleep 2; " +
                          position + "'" + (dir_ / "after").string() + "'; "
                      "xdotool mousemove --window $w 100 20; sleep 0.5; "
                      "xdotool mousedown 1 sleep 0.08 mouseup 1 sleep 0.15 mousedown 1 sleep 0.08 mouseup 1; sleep 3",
                      &done);
    }
    ctx.central_panel([&](Ui& ui) {
      if (ui.window_drag_area(Rect{{0, 0}, {320, 40}}, Id::of("bar")).double_clicked) ++doubles;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ctx.request_repaint_after(std::chrono::milliseconds(10));
    if (done || std::chrono::steady_clock::now() - begun > std::chrono::seconds(60)) ctx.send_viewport_command(ViewportCommand::close());
  }
  std::filesystem::path dir_;
  int doubles = 0;
  std::atomic<bool> done = false;
  std::string* report_;
  std::thread driver_;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
};

TEST(X11, ABusyProgramStartsNoMoveForAPressAlreadyLetGoAndTimesDoubleClicksByTheHand) {
  if (!on_x11()) GTEST_SKIP() << "needs ZL_X11_TESTS and an X server with a window manager (tests/xvfb/x11.sh)";
  testsupport::TempDir dir;
  std::string out = run_in_window(dir, [&](std::string* report) {
    return std::make_unique<Busy>(dir.path(), report);
  });
  int doubles = -1, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "ok doubles %d at %d,%d then %d,%d", &doubles, &x1, &y1, &x2, &y2), 5) << out;
  EXPECT_EQ(x2, x1) << out;
  EXPECT_EQ(y2, y1) << out;
  EXPECT_EQ(doubles, 1) << out;
}

// At zoom 2 a button placed at (20, 60) to (120, 90) in points covers (40, 120) to (240, 180)
// on the screen: a click held as a person holds it at (200, 160) clicks it, one at (100, 100)
// (inside its unzoomed place, outside the zoomed one) does not.
struct Zoomed final : App {
  explicit Zoomed(std::string* report) : report_(report) {}
  ~Zoomed() override {
    if (driver_.joinable()) driver_.join();
    *report_ = "clicks " + std::to_string(clicks) + " last " + std::to_string(int(last.x)) + "," + std::to_string(int(last.y));
  }
  void ui(Context& ctx) override {
    ctx.set_zoom_factor(2);
    if (!driver_.joinable()) {
      driver_ = drive(
          "xdotool mousemove --window $w 100 100; sleep 0.3; xdotool mousedown 1; sleep 0.12; xdotool mouseup 1; "
          "sleep 0.3; xdotool mousemove --window $w 200 160; sleep 0.3; xdotool mousedown 1; sleep 0.12; xdotool mouseup 1");
    }
    ctx.central_panel([&](Ui& ui) {
      Response r = ui.interact(Rect{{20, 60}, {120, 90}}, Id::of("button"), Sense::Click);
      if (r.clicked) {
        ++clicks;
        last = r.interact_pointer_pos.value_or(Vec2{});
      }
    });
    ctx.request_repaint_after(std::chrono::milliseconds(100));
    if (clicks > 0 || std::chrono::steady_clock::now() - begun > std::chrono::seconds(30)) {
      ctx.send_viewport_command(ViewportCommand::close());
    }
  }
  int clicks = 0;
  Vec2 last;
  std::string* report_;
  std::thread driver_;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
};

TEST(X11, TheZoomScalesWhereClicksLand) {
  if (!on_x11()) GTEST_SKIP() << "needs ZL_X11_TESTS and an X server with a window manager (tests/xvfb/x11.sh)";
  testsupport::TempDir dir;
  std::string out = run_in_window(dir, [&](std::string* report) {
    return std::make_unique<Zoomed>(report);
  });
  EXPECT_EQ(out, "ok clicks 1 last 100,80");
}

// A person presses 3 points from the left edge and 10 from the top, holds the button and drags
// up and to the left: the corner's band sends the window manager a north-west resize, so the
// window grows both ways (a west resize would keep its height).
struct CornerDrag final : App {
  explicit CornerDrag(std::string* report) : report_(report) {}
  ~CornerDrag() override {
    if (driver_.joinable()) driver_.join();
    *report_ = "grew " + std::to_string(int(last.x - first.x)) + "x" + std::to_string(int(last.y - first.y));
  }
  void ui(Context& ctx) override {
    ctx.set_resize_band(5, 15);
    const Vec2 size = ctx.screen_rect().size();
    if (!started) first = size;
    last = size;
    if (!started) {
      started = true;
      driver_ = drive(
          "xdotool windowmove $w 300 300; sleep 0.5; "
          "xdotool mousemove --window $w 3 10; sleep 0.4; xdotool mousedown 1; sleep 0.1; "
          "xdotool mousemove_relative -- -10 -10; sleep 0.1; xdotool mousemove_relative -- -30 -20; sleep 0.3; "
          "xdotool mouseup 1; sleep 0.5",
          &done);
    }
    ctx.central_panel([](Ui&) {});
    ctx.request_repaint_after(std::chrono::milliseconds(50));
    if (done || std::chrono::steady_clock::now() - begun > std::chrono::seconds(30)) {
      ctx.send_viewport_command(ViewportCommand::close());
    }
  }
  bool started = false;
  std::atomic<bool> done = false;
  Vec2 first, last;
  std::string* report_;
  std::thread driver_;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
};

TEST(X11, APressNearACornerResizesFromThatCorner) {
  if (!on_x11()) GTEST_SKIP() << "needs ZL_X11_TESTS and an X server with a window manager (tests/xvfb/x11.sh)";
  testsupport::TempDir dir;
  std::string out = run_in_window(dir, [&](std::string* report) {
    return std::make_unique<CornerDrag>(report);
  });
  int dx = 0, dy = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "ok grew %dx%d", &dx, &dy), 2) << out;
  // The pointer went 40 left and 30 up; the window manager may round to its own steps.
  EXPECT_GE(dx, 30) << out;
  EXPECT_GE(dy, 20) << out;
}

// A press on the corner that the program handles only after its release (a long frame) must leave
// the window manager no resize: begun with no button held, it would follow the pointer, and the
// next press would only end it. The driver asks for the long frame with a file; after the late
// press the pointer moves with no button held, then a person's drag follows from elsewhere in the
// corner (a stale resize would measure it from the first press, 7 points off each way).
struct LatePress final : App {
  LatePress(std::filesystem::path slow, std::filesystem::path mark, std::string* report)
      : slow_(std::move(slow)), mark_(std::move(mark)), report_(report) {}
  ~LatePress() override {
    if (driver_.joinable()) driver_.join();
    *report_ = "after the late press " + grown(marked) + ", after the drag " + grown(last);
  }
  std::string grown(Vec2 size) const {
    return std::to_string(int(size.x - first.x)) + "x" + std::to_string(int(size.y - first.y));
  }
  void ui(Context& ctx) override {
    ctx.set_resize_band(5, 15);
    const Vec2 size = ctx.screen_rect().size();
    if (!started) {
      started = true;
      first = size;
      const std::string slow = slow_.string(), mark = mark_.string();
      driver_ = drive(
          "xdotool windowmove $w 300 300; sleep 0.5; "
          "xdotool mousemove --window $w 3 10; sleep 0.4; "
          "touch '" + slow + "'; sleep 0.4; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 2; "
          "xdotool mousemove_relative -- -40 -30; sleep 0.5; touch '" + mark + "'; sleep 0.5; "
          "xdotool mousemove --window $w 10 3; sleep 0.4; xdotool mousedown 1; sleep 0.1; "
          "xdotool mousemove_relative -- -10 -10; sleep 0.1; xdotool mousemove_relative -- -30 -20; sleep 0.3; "
          "xdotool mouseup 1; sleep 0.5",
          &done);
    }
    if (std::filesystem::remove(slow_)) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (std::filesystem::remove(mark_)) marked = size;
    last = size;
    ctx.central_panel([](Ui&) {});
    ctx.request_repaint_after(std::chrono::milliseconds(50));
    if (done || std::chrono::steady_clock::now() - begun > std::chrono::seconds(30)) {
      ctx.send_viewport_command(ViewportCommand::close());
    }
  }
  bool started = false;
  std::atomic<bool> done = false;
  Vec2 first, marked, last;
  std::filesystem::path slow_, mark_;
  std::string* report_;
  std::thread driver_;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
};

TEST(X11, ACornerPressHandledAfterItsReleaseLeavesTheWindowManagerNoResize) {
  if (!on_x11()) GTEST_SKIP() << "needs ZL_X11_TESTS and an X server with a window manager (tests/xvfb/x11.sh)";
  testsupport::TempDir dir;
  std::string out = run_in_window(dir, [&](std::string* report) {
    return std::make_unique<LatePress>(dir.path() / "slow", dir.path() / "mark", report);
  });
  int late_x = 0, late_y = 0, dx = 0, dy = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "ok after the late press %dx%d, after the drag %dx%d", &late_x, &late_y, &dx, &dy), 4)
      << out;
  EXPECT_EQ(late_x, 0) << out;
  EXPECT_EQ(late_y, 0) << out;
  // The next drag is the window manager's from its own press, not the end of a stale one.
  EXPECT_NEAR(dx, 40, 4) << out;
  EXPECT_NEAR(dy, 30, 4) << out;
}

// The window framework carries out the window commands the title bar's buttons send, and reports
// the new state in the next frames' input: maximize, restore, minimize.
struct Commands final : App {
  explicit Commands(std::string* report) : report_(report) {}
  ~Commands() override { *report_ = log; }
  void ui(Context& ctx) override {
    const auto& v = ctx.viewport();
    const auto now = std::chrono::steady_clock::now();
    const Vec2 size = ctx.screen_rect().size();
    const bool settled = now - since > std::chrono::milliseconds(800);
    switch (step) {
      case 0:  // shown and managed
        if (settled) next(ctx, ViewportCommand::maximized(true));
        break;
      case 1:
        if (v.maximized.value_or(false) && size.x > 1000) {
          log += "maximized " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) + "; ";
          next(ctx, ViewportCommand::maximized(false));
        }
        break;
      case 2:
        if (!v.maximized.value_or(true) && size.x < 400) {
          log += "restored " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) + "; ";
          next(ctx, ViewportCommand::minimized(true));
        }
        break;
      case 3:
        if (v.minimized.value_or(false)) {
          log += "minimized";
          step = 4;
        }
        break;
      default: break;
    }
    ctx.central_panel([](Ui&) {});
    ctx.request_repaint_after(std::chrono::milliseconds(50));
    if (step == 4 || now - begun > std::chrono::seconds(30)) ctx.send_viewport_command(ViewportCommand::close());
  }
  void next(Context& ctx, ViewportCommand c) {
    ctx.send_viewport_command(c);
    ++step;
    since = std::chrono::steady_clock::now();
  }
  int step = 0;
  std::string log;
  std::string* report_;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point since = begun;
};

TEST(X11, MaximizeRestoreAndMinimizeCommandsReachTheWindowAndComeBackAsItsState) {
  if (!on_x11()) GTEST_SKIP() << "needs ZL_X11_TESTS and an X server with a window manager (tests/xvfb/x11.sh)";
  testsupport::TempDir dir;
  std::string out = run_in_window(dir, [&](std::string* report) {
    return std::make_unique<Commands>(report);
  });
  // Xvfb's screen is 1280 x 1024; the window opened at 320 x 200.
  EXPECT_EQ(out, "ok maximized 1280x1024; restored 320x200; minimized");
}

}  // namespace
}  // namespace tovik_window
