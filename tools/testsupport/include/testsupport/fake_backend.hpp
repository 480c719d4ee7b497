#pragma once
// A backend for interface tests: it records every command sent, hands out the events a test
// queued at the next poll, and answers capabilities, platform and time as the test sets them.
// The state lives in a shared `BackendLog`, so the test keeps it after the backend was moved
// into the interface.
// Header-only; the including target links the product core (for `Backend`).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/protocol.hpp"

namespace testsupport {

struct BackendLog {
  std::mutex mutex;
  std::vector<zelvanor_launcher_core::protocol::Command> sent;
  std::vector<zelvanor_launcher_core::protocol::Event> queued;
  zelvanor_launcher_core::protocol::Capabilities capabilities;
  zelvanor_launcher_core::platform::Platform platform{zelvanor_launcher_core::platform::Os::Windows,
                                                      zelvanor_launcher_core::platform::Arch::X64};
  std::int64_t now = 1'700'000'000;
  // Runs at each poll (tests ask for repaints from inside a pass with it).
  std::function<void()> on_poll;

  template <class T>
  int count() {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& c : sent) n += c.is<T>() ? 1 : 0;
    return n;
  }
  // The payloads of the sent commands of one kind, in order.
  template <class T>
  std::vector<T> sent_of() {
    std::lock_guard lock(mutex);
    std::vector<T> out;
    for (const auto& c : sent) {
      if (const T* v = c.get_if<T>()) out.push_back(*v);
    }
    return out;
  }
  // Takes the commands sent so far.
  std::vector<zelvanor_launcher_core::protocol::Command> take_sent() {
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }
  void queue(zelvanor_launcher_core::protocol::Event e) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(e));
  }
};

class FakeBackend final : public zelvanor_launcher_core::protocol::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {}
  void send(zelvanor_launcher_core::protocol::Command command) override {
    std::lock_guard lock(log_->mutex);
    log_->sent.push_back(std::move(command));
  }
  std::vector<zelvanor_launcher_core::protocol::Event> poll() override {
    if (log_->on_poll) log_->on_poll();
    std::lock_guard lock(log_->mutex);
    return std::exchange(log_->queued, {});
  }
  zelvanor_launcher_core::protocol::Capabilities capabilities() override {
    std::lock_guard lock(log_->mutex);
    return log_->capabilities;
  }
  zelvanor_launcher_core::platform::Platform platform() override {
    std::lock_guard lock(log_->mutex);
    return log_->platform;
  }
  std::int64_t now() override {
    std::lock_guard lock(log_->mutex);
    return log_->now;
  }

 private:
  std::shared_ptr<BackendLog> log_;
};

}  // namespace testsupport
