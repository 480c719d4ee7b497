#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "shell/settings_file.hpp"
#include "shell/shell.hpp"
#include "shell/shell_fakes.hpp"
#include "testsupport/testsupport.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace {

using namespace shell_test;
using namespace std::chrono_literals;
using zelvanor_launcher::Request;
using zelvanor_launcher::Shell;
using zelvanor_launcher::tray::Item;
using tovik_window::DisplayKind;
using tovik_window::ViewportCommand;
using Commands = std::vector<ViewportCommand>;
namespace log = base::log;
namespace settings = zelvanor_launcher_ui::settings;

// One frame of the window: the shell's logic step on `window`, with or without a close request.
Commands frame(Shell& shell, tovik_window::Context& window, bool close_requested = false) {
  tovik_window::RawInput input;
  input.screen_size = tovik_window::Vec2{1120, 760};
  input.viewport.close_requested = close_requested;
  return window.run(input, [&](tovik_window::Context& c) { shell.logic(c); }).viewport_commands;
}

const ViewportCommand SHOW = ViewportCommand::visible(true);
const ViewportCommand HIDE = ViewportCommand::visible(false);
const ViewportCommand UNMINIMIZE = ViewportCommand::minimized(false);
const ViewportCommand FOCUS = ViewportCommand::focus();
const ViewportCommand CLOSE = ViewportCommand::close();
const ViewportCommand CANCEL_CLOSE = ViewportCommand::cancel_close();
const ViewportCommand ATTENTION = ViewportCommand::attention(tovik_window::AttentionLevel::Informational);

TEST(ShellWindow, WaylandComesFromTheFrameworkOrTheSession) {
  EXPECT_TRUE(zelvanor_launcher::is_wayland(DisplayKind::Wayland, std::nullopt));
  EXPECT_TRUE(zelvanor_launcher::is_wayland(DisplayKind::X11, "wayland"));
  EXPECT_FALSE(zelvanor_launcher::is_wayland(DisplayKind::X11, "x11"));
  EXPECT_FALSE(zelvanor_launcher::is_wayland(DisplayKind::Unknown, std::nullopt));
}

TEST(ShellWindow, RequestsBecomeWindowCommandsOnEitherRoad) {
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "hidden in place" : "closed into the tray");
    Rig rig;
    auto window = rig.open();
    Shell shell(*rig.launcher, in_place);
    // Two clicks on the icon in one tick: hidden and shown again (in place); closed into the tray.
    rig.tray_click();
    rig.tray_click();
    if (in_place) {
      EXPECT_EQ(frame(shell, window), (Commands{HIDE, SHOW, UNMINIMIZE, FOCUS}));
      EXPECT_TRUE(shell.visible());
    } else {
      EXPECT_EQ(frame(shell, window), (Commands{CLOSE, CLOSE}));
      EXPECT_TRUE(rig.launcher->to_tray);
      rig.launcher->to_tray = false;
      // Show on a window that cannot be shown in place asks for the user's attention.
      rig.tray_choose(Item::Show);
      EXPECT_EQ(frame(shell, window), Commands{ATTENTION});
    }
    rig.tray_choose(Item::Quit);
    EXPECT_EQ(frame(shell, window), Commands{CLOSE});
    EXPECT_TRUE(shell.quitting());
    EXPECT_FALSE(rig.launcher->to_tray);
  }
}

TEST(ShellWindow, CloseGoesToTheTrayOnlyWithTrayAndSetting) {
  struct Case {
    const char* name;
    bool tray;
    bool close_to_tray;
    bool in_place;
    Commands want;
    bool to_tray;
  };
  const Case cases[] = {
      {"hidden in place", true, true, true, {CANCEL_CLOSE, HIDE}, false},
      {"closed into the tray", true, true, false, {}, true},
      {"no tray: the close goes ahead", false, true, true, {}, false},
      {"setting off: the close goes ahead", true, false, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.tray);
    auto window = rig.open();
    rig.edit_settings([&](auto& s) { s.close_to_tray = c.close_to_tray; });
    Shell shell(*rig.launcher, c.in_place);
    EXPECT_EQ(frame(shell, window, true), c.want);
    EXPECT_EQ(rig.launcher->to_tray, c.to_tray);
    const bool diverted = c.tray && c.close_to_tray;
    EXPECT_EQ(rig.host->notices.size(), diverted ? 1u : 0u);
    EXPECT_EQ(door::state(rig.launcher->ui).settings.tray_hint_shown, diverted);
  }
}

TEST(ShellWindow, TheTrayNoticeComesOnceAndAQuitIsNeverDiverted) {
  Rig rig;
  auto window = rig.open();
  Shell shell(*rig.launcher, true);
  frame(shell, window, true);
  frame(shell, window, true);
  ASSERT_EQ(rig.host->notices.size(), 1u);
  EXPECT_EQ(rig.host->notices[0].first, "Zelvanor Launcher is still running");
  // Quit, then the close it sent arrives in the next frame: it goes ahead.
  rig.host->quit = true;
  EXPECT_EQ(frame(shell, window), Commands{CLOSE});
  EXPECT_EQ(frame(shell, window, true), Commands{});
}

TEST(ShellWindow, HiddenStartDependsOnTrayAndDisplay) {
  struct Case {
    const char* name;
    bool tray;
    DisplayKind display;
    Commands first_frame;
    bool visible;
    bool to_tray;
  };
  const Case cases[] = {
      {"tray, X11: stays hidden", true, DisplayKind::X11, {HIDE}, false, false},
      {"no tray: shown", false, DisplayKind::X11, {SHOW}, true, false},
      {"tray, Wayland: closed into the tray", true, DisplayKind::Wayland, {CLOSE}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.tray);
    auto creator = zelvanor_launcher::window_creator(*rig.launcher, rig.waker, true);
    tovik_window::CreationContext creation{tovik_window::Context(), nullptr, c.display};
    auto app = creator(creation);
    auto* shell = dynamic_cast<Shell*>(app.get());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(frame(*shell, creation.ctx), c.first_frame);
    EXPECT_EQ(shell->visible(), c.visible);
    EXPECT_EQ(rig.launcher->to_tray, c.to_tray);
    EXPECT_EQ(frame(*shell, creation.ctx), Commands{});
  }
}

TEST(ShellWindow, FirstOpenReadsTheStoreAndMakesTheTrayOnce) {
  log::Capture capture;
  Rig rig(false);
  settings::Settings stored;
  stored.theme = zelvanor_launcher_ui::theme::ThemeChoice::Light;
  stored.filter = settings::Filter::Updates;
  tovik_window::Store store;
  settings::store(stored, [&](std::string_view k, std::string v) { store.set_string(k, std::move(v)); });
  rig.open(&store);
  EXPECT_EQ(door::state(rig.launcher->ui).settings.theme, zelvanor_launcher_ui::theme::ThemeChoice::Light);
  EXPECT_EQ(door::state(rig.launcher->ui).settings.filter, settings::Filter::All);  // a status filter starts wide
  EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{"no tray icon: no StatusNotifierWatcher on the session bus"});
  // A later window keeps the settings changed meanwhile and makes no second tray.
  rig.edit_settings([](auto& s) { s.theme = zelvanor_launcher_ui::theme::ThemeChoice::Dark; });
  rig.open(&store);
  EXPECT_EQ(door::state(rig.launcher->ui).settings.theme, zelvanor_launcher_ui::theme::ThemeChoice::Dark);
  EXPECT_EQ(capture.messages(log::Level::Warn).size(), 1u);

  // A text that doesn't decode leaves the settings alone; the hidden filter is kept.
  Rig other;
  tovik_window::Store bad;
  bad.set_string("settings", "(view: Nonsense");
  other.open(&bad);
  EXPECT_EQ(door::state(other.launcher->ui).settings, settings::Settings{});
  EXPECT_TRUE(other.host->has_tray);
}

// The tray made ahead, on its own thread while the window opens, is the one the first window
// takes; its failure is told as a failure made at the window is.
TEST(ShellWindow, ATrayMadeAheadIsTakenByTheFirstWindow) {
  struct Case {
    const char* what;
    bool made;
    bool throws;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"made", true, false, {}},
      {"refused", false, false, {"no tray icon: no StatusNotifierWatcher on the session bus"}},
      {"thrown", false, true, {"no tray icon: the tray's start failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log::Capture capture;
    Rig rig(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto thread = std::make_shared<std::thread::id>();
    rig.launcher->make_tray = [c, calls, thread](auto lang, auto hooks) -> base::Result<zelvanor_launcher::tray::Tray> {
      ++*calls;
      *thread = std::this_thread::get_id();
      if (c.throws) throw std::runtime_error("bus gone");
      if (!c.made) return base::fail("no StatusNotifierWatcher on the session bus");
      return zelvanor_launcher::tray::Tray::headless(lang, std::move(hooks));
    };
    rig.launcher->start_tray(rig.waker);
    rig.open();
    rig.open();
    EXPECT_EQ(*calls, 1);
    EXPECT_NE(*thread, std::this_thread::get_id());
    EXPECT_EQ(rig.launcher->tray.has_value(), c.made);
    EXPECT_EQ(rig.host->has_tray, c.made);
    EXPECT_EQ(capture.messages(log::Level::Warn), c.warnings);
    if (c.throws) {
      EXPECT_EQ(capture.messages(log::Level::Error), std::vector<std::string>{"thread tray start failed: bus gone"});
    }
  }
  // A launcher whose window never opened still ends its tray's start.
  Rig unopened;
  unopened.launcher->start_tray(unopened.waker);
  unopened.launcher.reset();
}

TEST(ShellWindow, SaveStepStoresTheSettingsAndChatLinksBypassTheFramework) {
  Rig rig;
  auto window = rig.open();
  Shell shell(*rig.launcher, true);
  rig.edit_settings([](auto& s) { s.notify = false; });
  tovik_window::Store store;
  shell.save(store);
  ASSERT_TRUE(store.get_string("settings"));
  EXPECT_EQ(settings::decode(*store.get_string("settings"))->notify, false);

  // The interface's own frame leaves links; the chat deep link never reaches the framework.
  tovik_window::RawInput input;
  input.screen_size = tovik_window::Vec2{1120, 760};
  auto out = window.run(input, [&](tovik_window::Context& c) {
    c.open_url({"https://zelvanor.org"});
    c.open_url({std::string(zelvanor_launcher_native::process::DISCORD_INVITE_URL)});
    shell.ui(c);
  });
  ASSERT_EQ(out.open_urls.size(), 1u);
  EXPECT_EQ(out.open_urls[0].url, "https://zelvanor.org");
  EXPECT_EQ(shell.clear_color(tovik_window::Style::for_theme(tovik_window::Theme::Dark).visuals),
            (std::array<float, 4>{18 / 255.0f, 19 / 255.0f, 22 / 255.0f, 1.0f}));
}

// The interface paints no background of its own: the clear colour must be the page's.
TEST(ShellWindow, TheClearColourIsThePagesBackgroundInBothThemes) {
  Rig rig;
  Shell shell(*rig.launcher, true);
  for (const auto* p : {&zelvanor_launcher_ui::theme::DARK, &zelvanor_launcher_ui::theme::LIGHT}) {
    const auto clear = shell.clear_color(zelvanor_launcher_ui::theme::visuals(*p));
    EXPECT_EQ(clear, (std::array<float, 4>{p->bg.r / 255.0f, p->bg.g / 255.0f, p->bg.b / 255.0f, 1.0f})) << p->dark;
  }
}

TEST(ShellWindow, TheDesktopsReducedMotionSoftensTheWheelBeforeTheFrame) {
  Rig rig;
  rig.host->reduce_motion = true;
  auto window = rig.open();
  Shell shell(*rig.launcher, true);
  tovik_window::RawInput input;
  input.screen_size = tovik_window::Vec2{1120, 760};
  // A frame asks the desktop.
  for (int i = 0; i < 2; ++i) window.run(input, [&](tovik_window::Context& c) { shell.ui(c); });

  input.events = {tovik_window::InputEvent::wheel_in(tovik_window::WheelUnit::Point, {0, -8})};
  shell.raw_input(window, input);
  ASSERT_EQ(input.events.size(), 2u);
  EXPECT_EQ(input.events[0].pos.y, -4);
}

// ---- the windowless loop ----

TEST(WindowlessLoop, ShowOpensAWindowQuitEndsAndSettingsAreSavedFirst) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "app.ron";
  testsupport::write_file(file, "{\r\n    \"window\": \"(w: 1)\",\r\n}");
  Rig rig(true, file);
  rig.open();
  rig.tray_choose(Item::Show);
  // A pass that changes the settings (as a backend event would) and opens a window saves first.
  rig.backend->on_poll = [&] { rig.edit_settings([](auto& s) { s.notify = false; }); };
  EXPECT_TRUE(rig.launcher->wait_in_tray(rig.wake.receiver));
  zelvanor_launcher::settings_file::SettingsFile saved = zelvanor_launcher::settings_file::SettingsFile::read(file);
  ASSERT_EQ(saved.entries().size(), 2u) << testsupport::read_file(file);
  EXPECT_EQ(saved.get_string("window"), "(w: 1)");
  EXPECT_FALSE(settings::decode(*saved.get_string("settings"))->notify);

  rig.tray_click();
  EXPECT_TRUE(rig.launcher->wait_in_tray(rig.wake.receiver));
  rig.requests.push(single_instance::Request::HandOver);
  EXPECT_FALSE(rig.launcher->wait_in_tray(rig.wake.receiver));
}

TEST(WindowlessLoop, SleepsUntilWokenOrTheRepaintIsDue) {
  Rig rig;
  rig.open();
  // The interface asks for a repaint 300 ms after each pass; a wake at 100 ms comes first.
  // After the woken pass, the due repaint runs the next one; in it the host asks to quit. (Both
  // happen on the loop's thread, which owns the fake host.)
  int passes = 0;
  rig.backend->on_poll = [&] {
    if (++passes == 3) rig.host->quit = true;
    rig.launcher->ctx.request_repaint_after(300ms);
  };
  std::thread waker([&] {
    std::this_thread::sleep_for(100ms);
    rig.tray_choose(Item::Check);  // a wake, and the next pass stays windowless
    std::this_thread::sleep_for(50ms);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig.launcher->wait_in_tray(rig.wake.receiver));
  waker.join();
  EXPECT_EQ(passes, 3);
  const auto took = std::chrono::steady_clock::now() - start;
  // Pass 1 at once, pass 2 on the wake (~100 ms), pass 3 when its repaint is due (~400 ms).
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 10s);
  // The tray's check is the one forced check (the first pass also checks on its own).
  const auto checks = rig.backend->sent_of<protocol::Command::Check>();
  EXPECT_EQ(std::count(checks.begin(), checks.end(), protocol::Command::Check{true}), 1);
}

TEST(WindowlessLoop, WithoutRepaintsAClosedChannelEndsTheLoop) {
  Rig rig;
  rig.open();
  auto channel = std::make_unique<zelvanor_launcher::WakeChannel>(zelvanor_launcher::wake_channel());
  zelvanor_launcher::WakeReceiver receiver = std::move(channel->receiver);
  channel.reset();  // its one sender gone
  // The interface asks for its next tick within a minute; with that left out nothing asks.
  rig.launcher->ctx.set_request_repaint_callback([repaints = rig.launcher->repaints](std::chrono::nanoseconds delay) {
    if (delay < std::chrono::seconds(60)) repaints->send(delay);
  });
  EXPECT_FALSE(rig.launcher->wait_in_tray(receiver));
}

}  // namespace
