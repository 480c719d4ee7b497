#pragma once
// The shell's tests run a Launcher on the shared fake backend and host, with a headless tray.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/launcher.hpp"
#include "testsupport/fake_backend.hpp"
#include "testsupport/fake_host.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_ui/testing.hpp"

namespace shell_test {

namespace protocol = zelvanor_launcher_core::protocol;
namespace platform = zelvanor_launcher_core::platform;
namespace single_instance = zelvanor_launcher_native::single_instance;
namespace door = zelvanor_launcher_ui::app::testing;

using testsupport::BackendLog;
using testsupport::FakeBackend;
using testsupport::HostLog;

// The shared fake host with the shell's own members: the tray flag and the quit flag it takes.
class FakeHost final : public testsupport::BasicFakeHost<zelvanor_launcher::ShellHost> {
 public:
  using BasicFakeHost::BasicFakeHost;
  void set_has_tray(bool present) override { log().has_tray = present; }
  bool take_quit() override { return std::exchange(log().quit, false); }
};

// The request channel of the single-instance listener, fed by the test.
struct Requests {
  std::shared_ptr<single_instance::detail::Channel> channel = [] {
    auto c = std::make_shared<single_instance::detail::Channel>();
    c->sender_alive = false;  // no listener to wait for when the receiver goes
    return c;
  }();
  void push(single_instance::Request r) {
    std::lock_guard lock(channel->mutex);
    channel->queue.push_back(r);
  }
};

// A Launcher on the fakes. `with_tray`: the first `open` makes a headless tray.
struct Rig {
  std::shared_ptr<BackendLog> backend = std::make_shared<BackendLog>();
  std::shared_ptr<HostLog> host = std::make_shared<HostLog>();
  Requests requests;
  zelvanor_launcher::WakeChannel wake = zelvanor_launcher::wake_channel();
  // The watchdog records instead of ending the test process.
  std::shared_ptr<std::atomic<int>> exits = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<zelvanor_launcher::Waker> waker = zelvanor_launcher::Waker::create(
      wake.sender, zelvanor_launcher::Watchdog{zelvanor_launcher_core::clock::Clock::system(), std::chrono::milliseconds(2000),
                                               [exits = exits] { ++*exits; }});
  std::unique_ptr<zelvanor_launcher::Launcher> launcher;

  explicit Rig(bool with_tray = true, std::optional<std::filesystem::path> settings_path = std::nullopt) {
    launcher = std::make_unique<zelvanor_launcher::Launcher>(
        tovik_window::Context(), std::make_unique<FakeBackend>(backend),
        single_instance::Receiver(requests.channel), std::make_unique<FakeHost>(host), std::move(settings_path));
    if (!with_tray) {
      launcher->make_tray = [](auto, auto) -> base::Result<zelvanor_launcher::tray::Tray> {
        return base::fail("no StatusNotifierWatcher on the session bus");
      };
    } else {
      launcher->make_tray = [](auto lang, auto hooks) -> base::Result<zelvanor_launcher::tray::Tray> {
        return zelvanor_launcher::tray::Tray::headless(lang, std::move(hooks));
      };
    }
  }
  // Opens a "window": a fresh context with an optional store.
  tovik_window::Context open(tovik_window::Store* store = nullptr) {
    tovik_window::CreationContext creation{tovik_window::Context(), store, tovik_window::DisplayKind::X11};
    launcher->open(creation, waker);
    return creation.ctx;
  }
  std::vector<zelvanor_launcher::Request> tick() {
    std::vector<zelvanor_launcher::Request> out;
    launcher->ctx.run(tovik_window::no_window(), [&](tovik_window::Context& c) { out = launcher->tick(c); });
    return out;
  }
  // Makes an app's row show an update (installed 1.1.0, 1.2.0 released).
  void update_waiting(std::size_t row) {
    const std::string app(door::state(launcher->ui).entries.at(row).app->id);
    zelvanor_launcher_core::status::Installed installed;
    installed.version = zelvanor_launcher_core::version::parse("1.1.0");
    zelvanor_launcher_core::release::Release r;
    r.tag = "v1.2.0";
    r.version = zelvanor_launcher_core::version::parse("1.2.0");
    feed(protocol::Event::Installed{app, installed});
    feed(protocol::Event::Latest{app, protocol::LatestRelease::Found{r}});
  }
  // The interface's state is arranged as a run arranges it: a backend event as the tick handles
  // it, an action as the frame's flush runs it (the settings as the settings dialog stores them).
  void feed(protocol::Event event) { door::Door::handle(launcher->ui, std::move(event)); }
  void act(zelvanor_launcher_ui::app::UiAction action) { door::Door::act(launcher->ui, std::move(action)); }
  template <class Edit>
  void edit_settings(Edit edit) {
    zelvanor_launcher_ui::settings::Settings draft = door::state(launcher->ui).settings;
    edit(draft);
    act(zelvanor_launcher_ui::app::UiAction::Settings{std::move(draft)});
  }

  zelvanor_launcher::tray::Tray& tray() { return *launcher->tray; }
  void tray_choose(zelvanor_launcher::tray::Item item) { tray().menu_event(tray().item_id(item)); }
  void tray_click() { tray().icon_event({}); }
};

}  // namespace shell_test
