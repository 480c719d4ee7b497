/*
 * Merges wake-ups from several threads into a single pending flag guarded by a mutex, and lets the
 * receiver sleep on a condition variable until that flag is set or the sender count reaches zero.
 * `Waker` sits on top: `wake` asks the current window for a frame and also sets the flag, so
 * either kind of main loop notices. A quit raises an atomic flag and starts a detached thread that
 * ends the process if the flag is still up after the grace time.
 */
#include "shell/waker.hpp"

#include <condition_variable>
#include <cstdlib>

#include "base/thread.hpp"
#include "base/log.hpp"
#include "log_target.hpp"

namespace zelvanor_launcher {
namespace log = base::log;

namespace wake_detail {
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  bool pending = false;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace wake_detail

WakeSender::WakeSender(std::shared_ptr<wake_detail::Channel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex);
  ++channel_->senders;
}
// A copy goes through the counting constructor, so `senders` matches the live sending ends.
WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.channel_) {}
WakeSender::~WakeSender() {
  {
    std::lock_guard lock(channel_->mutex);
    --channel_->senders;
  }
  // The last sender's end must wake a sleeping receiver, or an unlimited `wait` would never return
  // `Closed`.
  channel_->ready.notify_all();
}
void WakeSender::try_send() const {
  {
    std::lock_guard lock(channel_->mutex);
    if (channel_->pending || !channel_->receiver_alive) return;
    channel_->pending = true;
  }
  channel_->ready.notify_all();
}

WakeReceiver::WakeReceiver(std::shared_ptr<wake_detail::Channel> channel) : channel_(std::move(channel)) {}
WakeReceiver::~WakeReceiver() {
  // A moved-from receiver holds no channel and must not mark it dead.
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_alive = false;
}
WakeReceiver::Wait WakeReceiver::wait() {
  std::unique_lock lock(channel_->mutex);
  channel_->ready.wait(lock, [&] { return channel_->pending || channel_->senders == 0; });
  // A pending message wins over closure: one left by the last sender is still returned as `Woken`,
  // and the next call gives `Closed`.
  if (!channel_->pending) return Wait::Closed;
  channel_->pending = false;
  return Wait::Woken;
}
WakeReceiver::Wait WakeReceiver::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(channel_->mutex);
  if (!channel_->ready.wait_until(lock, deadline, [&] { return channel_->pending || channel_->senders == 0; })) {
    return Wait::TimedOut;
  }
  if (!channel_->pending) return Wait::Closed;
  channel_->pending = false;
  return Wait::Woken;
}
bool WakeReceiver::try_take() {
  std::lock_guard lock(channel_->mutex);
  return std::exchange(channel_->pending, false);
}

WakeChannel wake_channel() {
  auto channel = std::make_shared<wake_detail::Channel>();
  return WakeChannel{WakeSender(channel), WakeReceiver(channel)};
}

std::shared_ptr<Waker> Waker::create(WakeSender wakeups) { return create(std::move(wakeups), Watchdog{}); }
std::shared_ptr<Waker> Waker::create(WakeSender wakeups, Watchdog watchdog) {
  // The constructor is private, so `make_shared` cannot reach it; shared ownership is required
  // because `quit_from_tray` calls `shared_from_this`.
  return std::shared_ptr<Waker>(new Waker(std::move(wakeups), std::move(watchdog)));
}

Waker::Waker(WakeSender wakeups, Watchdog watchdog) : wakeups_(std::move(wakeups)), watchdog_(std::move(watchdog)) {}

void Waker::set_window(std::optional<tovik_window::Context> window) {
  std::optional<tovik_window::Context> previous;
  {
    std::lock_guard lock(window_mutex_);
    previous = std::exchange(window_, std::move(window));
  }
  // The previous context is released outside the lock: its last handle may tear it down.
}

void Waker::wake() {
  {
    std::lock_guard lock(window_mutex_);
    if (window_) window_->request_repaint();
  }
  wakeups_.try_send();
}

void Waker::quit_from_tray() {
  quitting_.store(true);
  auto self = shared_from_this();
  // It must outlive a main thread that hangs in its exit, so the exit never waits for it.
  base::thread::start_detached("quit-watchdog", [self] { self->watch(); }, {}, base::thread::AtExit::Leave);
}

void Waker::end_requested() {
  end_requested_.store(true);
  quit_from_tray();
  wake();
}

bool Waker::take_end_request() { return end_requested_.exchange(false); }

void Waker::answer_quit() { quitting_.store(false); }
bool Waker::quitting() const { return quitting_.load(); }

void Waker::watch() {
  watchdog_.clock.sleep(watchdog_.grace);
  // The exchange both tests and claims the flag, so an answered quit ends here.
  if (!quitting_.exchange(false)) return;
  // The system's request to end goes the same way; the tick has not taken it when nothing answered.
  log::warn(LOG_TARGET, "the window did not answer {}: exiting",
            end_requested_.load() ? "the system's request to end" : "a quit from the tray");
  if (watchdog_.exit_process) {
    watchdog_.exit_process();
  } else {
    std::_Exit(0);
  }
}

}  // namespace zelvanor_launcher
