#pragma once
// The one wake-up point of the main thread. Work that finishes on other threads (a backend
// event, a request of a later start, a tray click) calls `Waker::wake`: the open window is asked
// for a frame, and a message is left for the windowless loop, which sleeps on it while only the
// tray icon is left. The waker also carries the flag and the watchdog that end the process when a
// tray Quit finds the main thread stuck.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tovik_window/context.hpp"
#include "zelvanor_launcher_core/clock.hpp"

namespace zelvanor_launcher {

namespace wake_detail {
struct Channel;
}

// Sending end of the wake channel: empty messages, room for one. Copies share the channel; it
// counts as closed for the receiver once every sending end is gone.
class WakeSender {
 public:
  explicit WakeSender(std::shared_ptr<wake_detail::Channel> channel);
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender&) = delete;
  ~WakeSender();
  // Leaves a message unless one is waiting already or the receiver is gone; never blocks.
  void try_send() const;

 private:
  std::shared_ptr<wake_detail::Channel> channel_;
};

class WakeReceiver {
 public:
  enum class Wait { Woken, TimedOut, Closed };
  explicit WakeReceiver(std::shared_ptr<wake_detail::Channel> channel);
  WakeReceiver(WakeReceiver&&) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) noexcept = default;
  ~WakeReceiver();
  // Takes the waiting message, waiting for one without limit.
  Wait wait();
  // The same until `deadline` (steady time).
  Wait wait_until(std::chrono::steady_clock::time_point deadline);
  // Takes the waiting message without waiting; false when none waits.
  bool try_take();

 private:
  std::shared_ptr<wake_detail::Channel> channel_;
};

struct WakeChannel {
  WakeSender sender;
  WakeReceiver receiver;
};
WakeChannel wake_channel();

// What the tray-quit watchdog uses: its wait, and how it ends the process (exit code 0, no
// clean-up).
struct Watchdog {
  zelvanor_launcher_core::clock::Clock clock = zelvanor_launcher_core::clock::Clock::system();
  std::chrono::milliseconds grace{2000};
  std::function<void()> exit_process;  // none: std::_Exit(0)
};

class Waker : public std::enable_shared_from_this<Waker> {
 public:
  static std::shared_ptr<Waker> create(WakeSender wakeups);
  static std::shared_ptr<Waker> create(WakeSender wakeups, Watchdog watchdog);

  // The open window's context, or none once its event loop has ended.
  void set_window(std::optional<tovik_window::Context> window);
  // Any thread: a repaint of the open window without delay, and a message for the windowless loop.
  void wake();
  // The tray's Quit: the flag is set and a watchdog started that ends the process after the
  // grace time unless the shell has answered (`answer_quit`) by then.
  void quit_from_tray();
  // The shell's answer to a tray Quit.
  void answer_quit();
  bool quitting() const;
  // Any thread: the system asks the program to end (a desktop logging out). It ends as the tray's
  // Quit ends it, watchdog included; the shell takes the request at its next tick.
  void end_requested();
  bool take_end_request();

 private:
  Waker(WakeSender wakeups, Watchdog watchdog);
  void watch();

  WakeSender wakeups_;
  std::mutex window_mutex_;
  std::optional<tovik_window::Context> window_;
  std::atomic<bool> quitting_{false};
  std::atomic<bool> end_requested_{false};
  Watchdog watchdog_;
};

}  // namespace zelvanor_launcher
