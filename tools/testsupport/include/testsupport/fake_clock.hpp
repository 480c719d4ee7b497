#pragma once
// A clock that moves only when told: `advance`, or a sleep, which returns at once and moves the
// clock by its length. Safe to share between threads.
// Header-only; the including target links the product core (for `Clock`).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zelvanor_launcher_core/clock.hpp"

namespace testsupport {

class FakeClock {
 public:
  explicit FakeClock(std::int64_t unix_start = 1'700'000'000) : state_(std::make_shared<State>()) {
    state_->unix_start = unix_start;
  }

  // A program clock reading this fake; copies share its time.
  zelvanor_launcher_core::clock::Clock clock() const {
    zelvanor_launcher_core::clock::Clock c;
    auto s = state_;
    c.now = [s] { return s->steady(); };
    c.unix_now = [s] { return s->unix_now(); };
    c.sleep = [s](std::chrono::milliseconds d) { s->sleep(d); };
    return c;
  }

  void advance(std::chrono::milliseconds d) const {
    std::lock_guard lock(state_->mutex);
    state_->elapsed += d;
  }
  std::int64_t unix_now() const { return state_->unix_now(); }
  std::chrono::steady_clock::time_point now() const { return state_->steady(); }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(state_->mutex);
    return state_->sleeps;
  }

 private:
  struct State {
    std::mutex mutex;
    std::int64_t unix_start = 0;
    std::chrono::milliseconds elapsed{0};
    std::vector<std::chrono::milliseconds> sleeps;

    std::chrono::steady_clock::time_point steady() {
      std::lock_guard lock(mutex);
      return std::chrono::steady_clock::time_point(std::chrono::hours(1)) + elapsed;
    }
    std::int64_t unix_now() {
      std::lock_guard lock(mutex);
      return unix_start + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    }
    void sleep(std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      sleeps.push_back(d);
      elapsed += d;
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
