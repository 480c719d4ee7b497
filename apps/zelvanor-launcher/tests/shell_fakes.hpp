/*
 * Lets a test run a real Launcher with no desktop, backend or second process behind it. The
 * launcher owns the fakes, but they write to logs held by shared pointers, so the test can still
 * read and change them. Rig ties the parts together: it builds the launcher, chooses how the tray
 * is made, and offers helpers that feed input and run single ticks. Call open before using the
 * tray helpers, since the tray does not exist until then.
 */
#pragma once
// Stand-ins for the shell's tests: a backend that records commands and hands out scripted events,
// a desktop host that records notifications, and a Launcher built on them with a headless tray.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher.hpp"
#include "zelvanor_launcher_core/protocol.hpp"

namespace shell_test {

namespace protocol = zelvanor_launcher_core::protocol;
namespace platform = zelvanor_launcher_core::platform;
namespace single_instance = zelvanor_launcher_native::single_instance;

// The mutex guards sent and queued. The clock value and the poll hook are read without it, so set
// them while no other thread is using the backend.
struct BackendLog {
  std::mutex mutex;
  std::vector<protocol::Command> sent;
  std::vector<protocol::Event> queued;
  std::int64_t now = 1'700'000'000;
  // Runs at each poll (tests ask for repaints from inside a pass with it).
  std::function<void()> on_poll;

  // Counts from the start of the test, since nothing here empties the list of sent commands.
  template <class T>
  int count() {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& c : sent) n += c.is<T>() ? 1 : 0;
    return n;
  }
  void queue(protocol::Event e) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(e));
  }
};

class FakeBackend final : public protocol::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {}
  void send(protocol::Command command) override {
    std::lock_guard lock(log_->mutex);
    log_->sent.push_back(std::move(command));
  }
  // The hook runs before the lock is taken. It may therefore call queue() or count(), which lock
  // the same non-recursive mutex, and what it queues is part of this poll's result. The exchange
  // leaves the queue empty, so each event is handed out once.
  std::vector<protocol::Event> poll() override {
    if (log_->on_poll) log_->on_poll();
    std::lock_guard lock(log_->mutex);
    return std::exchange(log_->queued, {});
  }
  protocol::Capabilities capabilities() override { return {}; }
  // Fixed, so that results do not depend on the machine running the tests.
  platform::Platform platform() override { return {platform::Os::Windows, platform::Arch::X64}; }
  std::int64_t now() override { return log_->now; }

 private:
  std::shared_ptr<BackendLog> log_;
};

// Has no lock, so the test and the launcher should use it from one thread.
struct HostLog {
  std::vector<std::pair<std::string, std::string>> notices;
  bool has_tray = false;
  bool quit = false;
};

class FakeHost final : public zelvanor_launcher::ShellHost {
 public:
  explicit FakeHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
  bool title_bar() override { return true; }
  void notify(const std::string& title, const std::string& body) override { log_->notices.emplace_back(title, body); }
  bool has_tray() override { return log_->has_tray; }
  bool has_desktops() override { return false; }
  // A present value of false, which is different from an empty optional.
  std::optional<bool> login_item() override { return false; }
  zelvanor_launcher_core::Status set_login_item(bool) override { return {}; }
  bool reduce_motion() override { return false; }
  std::optional<std::string> pick_folder(const std::optional<std::string>&) override { return std::nullopt; }
  std::optional<std::string> default_install_folder(platform::PackageKind, std::optional<platform::Arch>) override {
    return std::nullopt;
  }
  std::string discord_url() override { return "https://example.invalid/discussions"; }
  void quit() override { log_->quit = true; }
  void set_has_tray(bool present) override { log_->has_tray = present; }
  // Reads and clears in one step, so one quit() is reported once.
  bool take_quit() override { return std::exchange(log_->quit, false); }

 private:
  std::shared_ptr<HostLog> log_;
};

// The request channel of the single-instance listener, fed by the test.
struct Requests {
  std::shared_ptr<single_instance::detail::Channel> channel = [] {
    auto c = std::make_shared<single_instance::detail::Channel>();
    c->sender_alive = false;  // no listener to wait for when the receiver goes
    return c;
  }();
  // Keeps duplicates and their order, leaving it to the launcher to merge them.
  void push(single_instance::Request r) {
    std::lock_guard lock(channel->mutex);
    channel->queue.push_back(r);
  }
};

// A Launcher on the fakes. `with_tray`: the first `open` makes a headless tray.
struct Rig {
  // The order of the members matters. The waker's initialiser uses wake and exits, so both must be
  // declared before it. The launcher comes last and is therefore destroyed first, while all that
  // it was given still exists.
  std::shared_ptr<BackendLog> backend = std::make_shared<BackendLog>();
  std::shared_ptr<HostLog> host = std::make_shared<HostLog>();
  Requests requests;
  zelvanor_launcher::WakeChannel wake = zelvanor_launcher::wake_channel();
  // The watchdog records instead of ending the test process.
  std::shared_ptr<std::atomic<int>> exits = std::make_shared<std::atomic<int>>(0);
  // The callback holds its own copy of the shared counter, so a watchdog that outlasts the rig
  // still has a valid one to add to. The grace time runs on the system clock, so an unanswered
  // quit is counted after two real seconds.
  std::shared_ptr<zelvanor_launcher::Waker> waker = zelvanor_launcher::Waker::create(
      wake.sender, zelvanor_launcher::Watchdog{zelvanor_launcher_core::clock::Clock::system(), std::chrono::milliseconds(2000),
                                               [exits = exits] { ++*exits; }});
  std::unique_ptr<zelvanor_launcher::Launcher> launcher;

  explicit Rig(bool with_tray = true, std::optional<std::filesystem::path> settings_path = std::nullopt) {
    launcher = std::make_unique<zelvanor_launcher::Launcher>(
        tovik_window::Context(), std::make_unique<FakeBackend>(backend),
        single_instance::Receiver(requests.channel), std::make_unique<FakeHost>(host), std::move(settings_path));
    // Replaced here because open is what calls it. The failing version stands for a desktop
    // without a tray, and open is expected to carry on without one.
    if (!with_tray) {
      launcher->make_tray = [](auto, auto) -> zelvanor_launcher_core::Result<zelvanor_launcher::tray::Tray> {
        return zelvanor_launcher_core::fail("no StatusNotifierWatcher on the session bus");
      };
    } else {
      launcher->make_tray = [](auto lang, auto hooks) -> zelvanor_launcher_core::Result<zelvanor_launcher::tray::Tray> {
        return zelvanor_launcher::tray::Tray::headless(lang, std::move(hooks));
      };
    }
  }
  // Opens a "window": a fresh context with an optional store.
  tovik_window::Context open(tovik_window::Store* store = nullptr) {
    // The store is passed as a plain pointer and stays owned by the caller, who must keep it alive
    // for as long as the launcher uses it.
    tovik_window::CreationContext creation{tovik_window::Context(), store, tovik_window::DisplayKind::X11};
    launcher->open(creation, waker);
    return creation.ctx;
  }
  std::vector<zelvanor_launcher::Request> tick() {
    std::vector<zelvanor_launcher::Request> out;
    // The tick needs a running context pass, so it is called inside one that has no window, and
    // its requests are carried out through the captured variable.
    launcher->ctx.run(tovik_window::no_window(), [&](tovik_window::Context& c) { out = launcher->tick(c); });
    return out;
  }
  // Makes an app's row show an update (installed 1.1.0, 1.2.0 released).
  void update_waiting(std::size_t row) {
    // Writes the row directly, with no event or check involved, so the tray shows the change only
    // after a tick. A row out of range throws.
    auto& e = launcher->ui.entries.at(row);
    e.detected = true;
    zelvanor_launcher_core::status::Installed installed;
    installed.version = zelvanor_launcher_core::version::parse("1.1.0");
    e.installed = installed;
    zelvanor_launcher_core::release::Release r;
    r.tag = "v1.2.0";
    r.version = zelvanor_launcher_core::version::parse("1.2.0");
    e.latest = protocol::LatestRelease::Found{r};
  }
  // Valid only after open on a rig with a tray; otherwise the optional is empty and must not be
  // dereferenced.
  zelvanor_launcher::tray::Tray& tray() { return *launcher->tray; }
  // Goes through the item's id, so the tray's own mapping from id to action is tested too.
  void tray_choose(zelvanor_launcher::tray::Item item) { tray().menu_event(tray().item_id(item)); }
  void tray_click() { tray().icon_event({}); }
};

}  // namespace shell_test
