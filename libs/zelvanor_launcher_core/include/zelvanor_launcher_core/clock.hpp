#pragma once
// The one clock of the program: steady time for limits and waits, Unix seconds for stored times,
// and a sleep, all replaceable so that tests of long back-offs and time limits take milliseconds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace zelvanor_launcher_core::clock {

struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::int64_t()> unix_now;  // seconds, 0 before 1970

  static Clock system() {
    Clock c;
    c.now = [] { return std::chrono::steady_clock::now(); };
    c.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    c.unix_now = [] { return unix_seconds(); };
    return c;
  }

  // The system's Unix time in whole seconds, 0 before 1970.
  static std::int64_t unix_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
  }
};

}  // namespace zelvanor_launcher_core::clock
