#pragma once
// One launcher per user account. The first start holds a loopback port; later starts ask it to
// show its window, or, when they are newer, to give the port up. Both sides prove they belong to
// the same account with a token kept in the account's local application data folder.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvanor_launcher_native::single_instance {

enum class Request : std::uint8_t {
  Show = 0,      // bring the window to the front
  HandOver = 1,  // a newer launcher that proved itself wants the port
};

// A cell that can be filled once with a callback; the listener calls it after each delivered
// request, from its own thread, so the callback must be callable from any thread.
class WakeSlot {
 public:
  // Fills the cell; false (and the callback dropped) when it was filled already.
  bool set(std::function<void()> callback);
  bool filled() const;
  // Calls the callback when the cell is filled.
  void wake() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::function<void()>> callback_;
};

namespace detail {
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Request> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

// Receiving end of the listener's request channel (first in, first out, unbounded).
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Channel> channel);
  ~Receiver();
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // The next request without blocking.
  std::optional<Request> try_receive();
  // The next request, waiting at most `wait` for one.
  std::optional<Request> receive_for(std::chrono::milliseconds wait);
  // Whether a listener still feeds this receiver; false in standalone mode.
  bool connected() const;

 private:
  void close();
  std::shared_ptr<detail::Channel> channel_;
};

// Makes this process the account's launcher or hands the start over to the running one.
// Nothing: a running launcher took the start over and the caller must exit (code 0).
// A connected receiver: this process holds the port. A disconnected one: run on standalone.
// Never fails; blocks for a few seconds at most, up to 10 more while an older launcher quits.
std::optional<Receiver> claim(std::shared_ptr<WakeSlot> wake);

}  // namespace zelvanor_launcher_native::single_instance
