// The tray's handlers and texts on a headless tray, then the real icon on a private session bus
// (the test binary runs under dbus-run-session) against the fake StatusNotifierWatcher of
// tools/desktop_fakes, driven through its control commands as a desktop would.
#include "tray/tray.hpp"
#include "tray/tray_system.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zl_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace addresses = zelvanor_launcher_core::addresses;
using namespace zelvanor_launcher::tray;
using namespace std::chrono_literals;

const fs::path PYTHON = "/usr/bin/python3";
const fs::path FAKES = fs::path(ZL_SOURCE_DIR) / "tools/desktop_fakes/desktop_fakes.py";
constexpr auto PATIENCE = 20s;  // a loaded 2-core machine under ASan

Lang german() { return *Lang::from_code("de"); }

// What the handlers did, in order: "wake", "quit" (quit_from_tray), with the actions they sent.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;

  WakeHooks hooks() {
    return {[this] { note("wake"); }, [this] { note("quit"); }};
  }
  void note(std::string what) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(what));
    changed.notify_all();
  }
  bool wait_for_calls(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, PATIENCE, [&] { return calls.size() >= n; });
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

std::vector<TrayAction> drain(Tray& tray) {
  std::vector<TrayAction> out;
  while (auto a = tray.actions().try_receive()) out.push_back(std::move(*a));
  return out;
}

TEST(TrayHandlers, MenuItemsSendTheirActionsAndWake) {
  struct Case {
    Item item;
    TrayAction action;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {Item::Show, TrayAction::Show{}, {"wake"}},
      {Item::Check, TrayAction::Check{}, {"wake"}},
      {Item::Website, TrayAction::Open{"https://zelvanor.org"}, {"wake"}},
      {Item::Repository, TrayAction::Open{"https://github.com/quenz/zelvanor"}, {"wake"}},
      {Item::Quit, TrayAction::Quit{}, {"quit", "wake"}},  // the watchdog is armed before the send
  };
  Recorder rec;
  Tray tray = Tray::headless(Lang::english(), rec.hooks());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ITEM_SOURCES[static_cast<std::size_t>(c.item)]));
    tray.menu_event(tray.item_id(c.item));
    EXPECT_EQ(drain(tray), std::vector<TrayAction>{c.action});
    EXPECT_EQ(rec.taken(), c.calls);
  }

  // The chat item picks its link when chosen: the invite once the chat app was detected, else
  // the discussions page.
  tray.menu_event(tray.item_id(Item::Chat));
  const auto chat = drain(tray);
  ASSERT_EQ(chat.size(), 1u);
  ASSERT_TRUE(chat[0].is<TrayAction::Open>());
  const std::string link = chat[0].get_if<TrayAction::Open>()->link;
  EXPECT_TRUE(link == addresses::DISCUSSIONS_URL || link == addresses::DISCORD_INVITE_URL) << link;
  EXPECT_EQ(rec.taken(), std::vector<std::string>{"wake"});

  // An id that is no item's sends nothing and wakes nobody.
  tray.menu_event(0);
  tray.menu_event(99);
  EXPECT_TRUE(drain(tray).empty());
  EXPECT_EQ(rec.taken(), std::vector<std::string>{});
}

TEST(TrayHandlers, OnlyALeftButtonReleaseOnTheIconIsAClick) {
  Recorder rec;
  Tray tray = Tray::headless(Lang::english(), rec.hooks());
  const std::vector<IconEvent> ignored = {
      {IconEventKind::Click, MouseButton::Left, ButtonState::Pressed},
      {IconEventKind::Click, MouseButton::Right, ButtonState::Released},
      {IconEventKind::Click, MouseButton::Middle, ButtonState::Released},
      {IconEventKind::DoubleClick, MouseButton::Left, ButtonState::Released},
      {IconEventKind::Enter, MouseButton::Left, ButtonState::Released},
      {IconEventKind::Move, MouseButton::Left, ButtonState::Released},
      {IconEventKind::Leave, MouseButton::Left, ButtonState::Released},
  };
  for (const auto& e : ignored) tray.icon_event(e);
  EXPECT_TRUE(drain(tray).empty());
  EXPECT_TRUE(rec.taken().empty());

  tray.icon_event({IconEventKind::Click, MouseButton::Left, ButtonState::Released});
  EXPECT_EQ(drain(tray), std::vector<TrayAction>{TrayAction::IconClicked{}});
  EXPECT_EQ(rec.taken(), std::vector<std::string>{"wake"});
}

TEST(TrayTexts, MenuFollowsTheLanguageOncePerChange) {
  Tray tray = Tray::headless(german(), {});
  // Created in the current language, but `lang` is empty so the first tick translates anyway.
  EXPECT_EQ(tray.item_text(Item::Quit), "Zelvanor Launcher beenden");
  EXPECT_EQ(tray.lang(), "");
  EXPECT_EQ(tray.tooltip(), "");

  EXPECT_TRUE(tray.translate_menu(Lang::english()));
  EXPECT_EQ(tray.lang(), "en");
  for (std::size_t i = 0; i < ITEM_COUNT; ++i) EXPECT_EQ(tray.item_text(static_cast<Item>(i)), ITEM_SOURCES[i]);
  EXPECT_FALSE(tray.translate_menu(Lang::english()));

  EXPECT_TRUE(tray.translate_menu(german()));
  EXPECT_EQ(tray.lang(), "de");
  EXPECT_EQ(tray.item_text(Item::Show), "Zelvanor Launcher anzeigen");
  EXPECT_EQ(tray.item_text(Item::Check), "Nach Updates suchen");
}

TEST(TrayTexts, WebsiteItemNamesTheWebsitesHost) {
  const std::string_view prefix = "https://";
  ASSERT_TRUE(WEBSITE_URL.starts_with(prefix));
  EXPECT_EQ(ITEM_SOURCES[static_cast<std::size_t>(Item::Website)], "Visit " + std::string(WEBSITE_URL.substr(prefix.size())));
  EXPECT_TRUE(REPOSITORY_URL.starts_with(std::string(addresses::GITHUB_WEB_ORIGIN) + "/"));
}

TEST(TrayTexts, FitUtf16CutsBetweenCodePoints) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string fitted;
  };
  const std::string long_text(200, 'a');
  const std::vector<Case> cases = {
      {"Zelvanor Launcher", 128, "Zelvanor Launcher"},
      {long_text, 128, std::string(127, 'a')},               // the zero takes one unit
      {"ab\xC2\xB7" "c", 4, "ab\xC2\xB7"},                    // U+00B7 is one unit
      {"a\xF0\x9F\x98\x80" "b", 3, "a"},                      // an emoji is two units, not split
      {"a\xF0\x9F\x98\x80" "b", 4, "a\xF0\x9F\x98\x80"},
      {"abc", 1, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_utf16(c.text, c.units), c.fitted) << c.text << " in " << c.units;
}

// The picture drawn at the notification area's icon size for the display's scale: 16, 24 or 32
// pixels from the 64 of the embedded picture.
TEST(TrayPicture, FitPictureAveragesTheAreaEachPixelCovers) {
  using system::Picture;
  auto solid = [](int w, int h, std::array<std::uint8_t, 4> px) {
    Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), px.begin(), px.end());
    return p;
  };
  auto at = [](const Picture& p, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
    return std::array<int, 4>{p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
  };
  // One colour stays that colour at every size, and at its own size the picture is unchanged.
  const Picture blue = solid(64, 64, {10, 20, 200, 255});
  for (int side : {64, 32, 24, 16, 1}) {
    const Picture fitted = system::fit_picture(blue, side);
    ASSERT_EQ(fitted.width, side);
    ASSERT_EQ(fitted.height, side);
    ASSERT_EQ(fitted.rgba.size(), std::size_t(side) * std::size_t(side) * 4);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) EXPECT_EQ(at(fitted, x, y), (std::array<int, 4>{10, 20, 200, 255})) << side;
    }
  }
  EXPECT_TRUE(system::fit_picture(blue, 0).rgba.empty());
  // Half of each 2 x 2 block opaque red, half transparent black: half-covered red, the black of
  // the transparent pixels not mixed in.
  Picture checker = solid(4, 4, {0, 0, 0, 0});
  for (int y = 0; y < 4; ++y) {
    for (int x = (y % 2); x < 4; x += 2) {
      const std::size_t i = (std::size_t(y) * 4 + std::size_t(x)) * 4;
      checker.rgba[i] = 255;
      checker.rgba[i + 3] = 255;
    }
  }
  const Picture half = system::fit_picture(checker, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(at(half, x, y), (std::array<int, 4>{255, 0, 0, 128})) << x << "," << y;
  }
  // At 150 % (64 to 24, 2.67 pixels each) the picture's coverage is kept: a left half opaque
  // gives the left 12 columns' worth of alpha.
  Picture left = solid(64, 64, {0, 0, 0, 0});
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 32; ++x) left.rgba[(std::size_t(y) * 64 + std::size_t(x)) * 4 + 3] = 255;
  }
  const Picture third = system::fit_picture(left, 24);
  long alpha = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) alpha += at(third, x, y)[3];
    EXPECT_EQ(at(third, 11, y)[3], 255);
    EXPECT_EQ(at(third, 12, y)[3], 0);
  }
  EXPECT_EQ(alpha, 24L * 12 * 255);
  // A wide picture is fitted by its width, centred: the rows above and below it are transparent.
  const Picture wide = system::fit_picture(solid(4, 2, {1, 2, 3, 255}), 4);
  EXPECT_EQ(at(wide, 0, 0)[3], 0);
  EXPECT_EQ(at(wide, 3, 1), (std::array<int, 4>{1, 2, 3, 255}));
  EXPECT_EQ(at(wide, 0, 2), (std::array<int, 4>{1, 2, 3, 255}));
  EXPECT_EQ(at(wide, 3, 3)[3], 0);
}

// ---- the icon on the session bus ----

struct Fake {
  pid_t pid = -1;
  fs::path log;
};

std::string run_fakes(std::vector<std::string> args) {
  args.insert(args.begin(), FAKES.string());
  const auto run = testsupport::run_program(PYTHON, std::move(args));
  EXPECT_EQ(run.exit_code, 0) << run.out;
  return run.out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name = testsupport::read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Whether a thread of that name shows within the patience (a new thread names itself first thing).
bool has_thread(std::string_view name, bool wanted = true) {
  const auto deadline = std::chrono::steady_clock::now() + (wanted ? PATIENCE : 0s);
  while (true) {
    bool found = false;
    for (const auto& n : thread_names()) found = found || n == name;
    if (found || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(10ms);
  }
}

class TrayOnBus : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    start_watcher("watcher");
  }

  void start_watcher(const std::string& name) {
    watcher_.log = dir_.path() / (name + ".jsonl");
    const fs::path ready = dir_.path() / (name + ".ready");
    std::vector<std::string> args = {PYTHON.string(), FAKES.string(), "watcher", "--log", watcher_.log.string(),
                                     "--ready", ready.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&watcher_.pid, PYTHON.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(ready)) << "the fake watcher did not start";
  }
  void TearDown() override {
    if (watcher_.pid > 0) {
      kill(watcher_.pid, SIGTERM);
      int status = 0;
      waitpid(watcher_.pid, &status, 0);
    }
    watcher_.pid = -1;
  }

  // The watcher's record, waiting until a line holds `needle`.
  std::string record_with(std::string_view needle) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = testsupport::read_file(watcher_.log);
      if (text.find(needle) != std::string::npos) return text;
      std::this_thread::sleep_for(20ms);
    }
    return text;
  }

  // The next actions, once `wakes` wake calls have arrived.
  std::vector<TrayAction> actions_after(Tray& tray, Recorder& rec, std::size_t calls) {
    EXPECT_TRUE(rec.wait_for_calls(calls));
    return drain(tray);
  }

  testsupport::TempDir dir_;
  Fake watcher_;
};

TEST_F(TrayOnBus, RegistersWithPictureTooltipAndMenu) {
  Recorder rec;
  auto tray = Tray::create(Lang::english(), rec.hooks());
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_NE(record_with("\"registered\"").find("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"),
            std::string::npos);

  const std::string props = run_fakes({"item", "props"});
  for (const char* expected : {"\"IconPixmap\": [[64, 64, 16384]]", "\"ItemIsMenu\": false", "\"Menu\": \"/MenuBar\"",
                               "\"Id\": \"zelvanor-launcher\"", "\"Status\": \"Active\""}) {
    EXPECT_NE(props.find(expected), std::string::npos) << expected << " in " << props;
  }
  EXPECT_EQ(run_fakes({"item", "tooltip"}), "Zelvanor Launcher\n");
  EXPECT_EQ(run_fakes({"item", "menu"}),
            "1\tstandard\tShow Zelvanor Launcher\tenabled\tvisible\n"
            "2\tstandard\tCheck for Updates\tenabled\tvisible\n"
            "3\tseparator\t\tenabled\tvisible\n"
            "4\tstandard\tVisit zelvanor.org\tenabled\tvisible\n"
            "5\tstandard\tZelvanor on GitHub\tenabled\tvisible\n"
            "6\tstandard\tJoin the Zelvanor Discord\tenabled\tvisible\n"
            "7\tseparator\t\tenabled\tvisible\n"
            "8\tstandard\tQuit Zelvanor Launcher\tenabled\tvisible\n");

  // The tick's texts reach the desktop; an underscore is not taken for a mnemonic.
  tray->set_tooltip("Zelvanor Launcher \xC2\xB7 3 updates available");
  EXPECT_EQ(run_fakes({"item", "tooltip"}), "Zelvanor Launcher \xC2\xB7 3 updates available\n");
  EXPECT_TRUE(tray->translate_menu(german()));
  tray->set_item_text(Item::Website, "Visit my_site");
  const auto menu = lines(run_fakes({"item", "menu"}));
  ASSERT_EQ(menu.size(), 8u);
  EXPECT_EQ(menu[0], "1\tstandard\tZelvanor Launcher anzeigen\tenabled\tvisible");
  EXPECT_EQ(menu[3], "4\tstandard\tVisit my_site\tenabled\tvisible");
  EXPECT_EQ(menu[7], "8\tstandard\tZelvanor Launcher beenden\tenabled\tvisible");
  EXPECT_TRUE(rec.taken().empty());  // reading and changing the icon sends nothing
}

TEST_F(TrayOnBus, ClicksGiveTheirActions) {
  Recorder rec;
  auto tray = Tray::create(Lang::english(), rec.hooks());
  ASSERT_TRUE(tray) << tray.error();

  // A left click toggles; the middle click and a right click (the host opens the menu) send nothing.
  run_fakes({"item", "secondary-activate"});
  run_fakes({"item", "context-menu"});
  run_fakes({"item", "activate"});
  EXPECT_EQ(actions_after(*tray, rec, 1), std::vector<TrayAction>{TrayAction::IconClicked{}});
  EXPECT_EQ(rec.taken(), std::vector<std::string>{"wake"});

  struct Case {
    std::string label;
    TrayAction action;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"Show Zelvanor Launcher", TrayAction::Show{}, {"wake"}},
      {"Check for Updates", TrayAction::Check{}, {"wake"}},
      {"Visit zelvanor.org", TrayAction::Open{std::string(WEBSITE_URL)}, {"wake"}},
      {"Zelvanor on GitHub", TrayAction::Open{std::string(REPOSITORY_URL)}, {"wake"}},
      {"Quit Zelvanor Launcher", TrayAction::Quit{}, {"quit", "wake"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_fakes({"item", "click", c.label});
    EXPECT_EQ(actions_after(*tray, rec, c.calls.size()), std::vector<TrayAction>{c.action});
    EXPECT_EQ(rec.taken(), c.calls);
  }
  run_fakes({"item", "click", "Join the Zelvanor Discord"});
  const auto chat = actions_after(*tray, rec, 1);
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_TRUE(chat[0].is<TrayAction::Open>());
  rec.taken();

  // A separator is not an item.
  run_fakes({"item", "click", "#3"});
  run_fakes({"item", "activate"});
  EXPECT_EQ(actions_after(*tray, rec, 1), std::vector<TrayAction>{TrayAction::IconClicked{}});
}

TEST_F(TrayOnBus, DroppingTheTrayRemovesTheIconAndStopsItsThread) {
  {
    auto tray = Tray::create(Lang::english(), {});
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_TRUE(has_thread("tray"));
    record_with("\"registered\"");
  }
  EXPECT_FALSE(has_thread("tray", false));
  EXPECT_NE(record_with("\"unregistered\"").find("\"unregistered\""), std::string::npos);

  // A second tray in the same process registers again.
  auto again = Tray::create(Lang::english(), {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(lines(run_fakes({"item", "menu"})).size(), 8u);
}

TEST_F(TrayOnBus, ARestartedNotificationAreaGetsTheIconAgain) {
  auto tray = Tray::create(Lang::english(), {});
  ASSERT_TRUE(tray) << tray.error();
  record_with("\"registered\"");
  TearDown();
  start_watcher("watcher-2");
  EXPECT_NE(record_with("\"registered\"").find("org.kde.StatusNotifierItem-"), std::string::npos);
  EXPECT_EQ(run_fakes({"item", "tooltip"}), "Zelvanor Launcher\n");
}

TEST_F(TrayOnBus, NoNotificationAreaFailsCleanly) {
  TearDown();  // the watcher leaves the bus
  auto tray = Tray::create(Lang::english(), {});
  ASSERT_FALSE(tray);
  EXPECT_NE(tray.error().text().find("org.kde.StatusNotifierWatcher"), std::string::npos) << tray.error();
  EXPECT_FALSE(has_thread("tray", false));
}

TEST(TrayPicture, ABrokenPictureFailsCreation) {
  const std::vector<std::uint8_t> not_png = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  auto tray = Tray::create(Lang::english(), {}, not_png);
  ASSERT_FALSE(tray);
  EXPECT_FALSE(tray.error().text().empty());
}

}  // namespace
