#pragma once
// One launcher per user account. The first start holds a loopback port; later starts ask it to
// show its window, or, when they are newer, to give the port up. Both sides prove they belong to
// the same account with a token kept in the account's local application data folder.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zelvanor_launcher_core/build_info.hpp"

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
  // The listener's port: a receiver that goes connects to it, which wakes the listener.
  std::uint16_t port = 0;
};
}  // namespace detail

// Receiving end of the listener's request channel (first in, first out, unbounded). When it
// goes, the listener stops and gives the port up; the destructor waits for that (a fraction of
// a second).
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

// The account's port and the own version.
inline constexpr std::uint16_t PORT = 47413;
inline constexpr std::string_view OWN_VERSION_TEXT = zelvanor_launcher_core::build_info::VERSION;

// How long each side waits. The listener gives every connection its own limits, so that idle,
// slow or flooding connections never hold up another one.
struct Waits {
  std::chrono::milliseconds connect{1000};
  std::chrono::milliseconds line{1000};  // longest read of one line
  std::chrono::milliseconds client_receive{2000};
  std::chrono::milliseconds client_send{1000};
  std::chrono::milliseconds server_io{1000};  // the listener's longest send of one line
  std::chrono::milliseconds port{10000};      // how long an older launcher gets to free the port
  std::chrono::milliseconds retry{100};
};

// What `claim` works with; tests and the probe tool run holders and starters on free ports.
struct Settings {
  std::uint16_t port = PORT;
  // The local application data folder; none: the process has no token.
  std::optional<std::filesystem::path> folder;
  std::string version_text{OWN_VERSION_TEXT};
  Waits waits;
};

// The program's fixed values with the account's local application data folder.
Settings default_settings();

// Makes this process the account's launcher or hands the start over to the running one.
// Nothing: a running launcher took the start over and the caller must exit (code 0).
// A connected receiver: this process holds the port. A disconnected one: run on standalone.
// Never fails; blocks for a few seconds at most, up to 10 more while an older launcher quits.
std::optional<Receiver> claim(std::shared_ptr<WakeSlot> wake);
// The same with given values.
std::optional<Receiver> claim(const Settings& settings, std::shared_ptr<WakeSlot> wake);

}  // namespace zelvanor_launcher_native::single_instance
