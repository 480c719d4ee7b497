#pragma once
// The process-wide installer turn: at most one Windows Installer operation of the whole process
// runs at a time. A job that finds the turn taken reports `JobPhase::Waiting` once and waits; it
// re-checks at every release and at least every 100 ms, and leaves with "cancelled" when its job is
// cancelled (a pause does not end the wait). Waiters keep no place in line.
//
// The mutex guards only the busy flag; it is never held while a callback runs, while waiting or
// while the guarded operation runs. The queue has no state on disk and lives as long as the process.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "tovik_update/http.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_native::queue {

using base::Result;
using zelvanor_launcher_core::protocol::JobPhase;
using Progress = std::function<void(const JobPhase&)>;

inline constexpr std::chrono::milliseconds RECHECK{100};

struct State {
  bool busy = false;  // some operation holds the turn
};

class Queue;

// A held turn; its end releases the turn, on every path out of the guarded operation.
class [[nodiscard]] Turn {
 public:
  Turn(Turn&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
  Turn& operator=(Turn&&) = delete;
  Turn(const Turn&) = delete;
  ~Turn();

 private:
  friend class Queue;
  explicit Turn(Queue& queue) : queue_(&queue) {}
  Queue* queue_;
};

class Queue {
 public:
  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Takes the turn: at once and without a report when it is free; otherwise as described above,
  // reporting `after_wait` once the wait has ended with the turn.
  Result<Turn> take(const tovik_update::http::Stop& stop, const Progress& progress, const JobPhase& after_wait);

  bool busy() const;

 private:
  friend class Turn;
  void release();

  mutable std::mutex mutex_;
  State state_;
  std::condition_variable woken_;
  std::uint32_t wake_counter_ = 0;  // changed only under the mutex, at every release
};

}  // namespace zelvanor_launcher_native::queue
