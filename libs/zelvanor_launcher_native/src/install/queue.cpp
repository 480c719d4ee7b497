/*
 * Hands one installer turn at a time to competing jobs. A mutex guards the busy flag and the wake
 * counter; release clears the flag, bumps the counter and wakes the waiters, which then compete
 * for the turn in no fixed order.
 */
#include "zelvanor_launcher_native/queue.hpp"

#include "tovik_update/install.hpp"

namespace zelvanor_launcher_native::queue {

using tovik_update::http::StopState;
using base::fail;

Turn::~Turn() {
  // A Turn with no queue releases nothing.
  if (queue_) queue_->release();
}

Result<Turn> Queue::take(const tovik_update::http::Stop& stop, const Progress& progress, const JobPhase& after_wait) {
  {
    std::lock_guard lock(mutex_);
    if (!state_.busy) {
      state_.busy = true;
      return Turn(*this);
    }
  }
  if (progress) progress(JobPhase::Waiting{});
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Only a cancel ends the wait; a pause is for downloads.
      if (stop.state() == StopState::Cancelled) {
        return tovik_update::install::cancelled();
      }
      if (!state_.busy) {
        state_.busy = true;
        break;
      }
      const std::uint32_t seen = wake_counter_;
      // The counter shows a release even if its notification was missed; the timeout lets a cancel
      // be noticed without one.
      woken_.wait_for(lock, RECHECK, [&] { return wake_counter_ != seen; });
    }
  }
  // Built before the callback, so the turn is released if progress throws.
  Turn turn(*this);
  if (progress) progress(after_wait);
  return turn;
}

bool Queue::busy() const {
  std::lock_guard lock(mutex_);
  return state_.busy;
}

void Queue::release() {
  {
    std::lock_guard lock(mutex_);
    state_.busy = false;
    ++wake_counter_;
  }
  woken_.notify_all();
}

}  // namespace zelvanor_launcher_native::queue
