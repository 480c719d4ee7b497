/*
 * Starts named threads whose bodies can't leak an exception: a failure is logged, then handed to
 * the optional callback. Detached threads started with AtExit::Wait are also counted by name in a
 * shared set, which each leaves only after its captures are released. A caller can wait for that
 * set to empty, within a limit, and list the names still in it.
 */
#include "base/thread.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "base/log.hpp"
#include "thread_system.hpp"

namespace base::thread {

namespace log = base::log;
constexpr std::string_view LOG_TARGET = "base::thread";

void run_guarded(const std::string& name, const Body& body, const OnFailure& on_failure) {
  std::string what;
  try {
    body();
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  log::error(LOG_TARGET, "thread {} failed: {}", name, what);
  if (!on_failure) return;
  // The callback may throw too, and an exception leaving a thread's function would terminate the
  // program.
  try {
    on_failure(what);
  } catch (...) {
    log::error(LOG_TARGET, "thread {} failed while reporting its failure", name);
  }
}

std::thread start(std::string name, Body body, OnFailure on_failure) {
  return std::thread([name = std::move(name), body = std::move(body), on_failure = std::move(on_failure)] {
    set_current_name(name);
    run_guarded(name, body, on_failure);
  });
}

namespace {

// The detached threads that have not yet released their captures.
struct Detached {
  std::mutex mutex;
  std::condition_variable ended;
  // A multiset, because several threads may share a name; each ending erases a single entry.
  std::multiset<std::string> running;  // their names
};

Detached& detached() {
  static Detached* d = new Detached;  // never destroyed: a thread may end during exit
  return *d;
}

void detached_ended(const std::string& name) {
  Detached& d = detached();
  std::lock_guard lock(d.mutex);
  if (const auto it = d.running.find(name); it != d.running.end()) d.running.erase(it);
  d.ended.notify_all();
}

}  // namespace

void start_detached(std::string name, Body body, OnFailure on_failure, AtExit at_exit) {
  const bool counted = at_exit == AtExit::Wait;
  if (counted) {
    Detached& d = detached();
    std::lock_guard lock(d.mutex);
    // Counted before the thread starts, so a wait that begins right after this call can't miss it.
    d.running.insert(name);
  }
  try {
    // The name is copied, not moved, because the catch below needs it to undo the count.
    system::start_unjoined([name, body = std::move(body), on_failure = std::move(on_failure), counted]() mutable {
      set_current_name(name);
      run_guarded(name, body, on_failure);
      // What the body captured goes before the count says this thread is done.
      body = nullptr;
      on_failure = nullptr;
      if (counted) detached_ended(name);
    });
  } catch (...) {
    if (counted) detached_ended(name);
    throw;
  }
}

void let_go(std::thread thread) {
  // An empty or already joined thread is left alone, as detaching or joining it would throw.
  if (thread.joinable()) system::let_go(std::move(thread));
}

bool wait_for_detached(std::chrono::milliseconds limit) {
  Detached& d = detached();
  std::unique_lock lock(d.mutex);
  // False means the limit passed with threads still running.
  return d.ended.wait_for(lock, limit, [&] { return d.running.empty(); });
}

std::vector<std::string> running_detached() {
  Detached& d = detached();
  std::lock_guard lock(d.mutex);
  return {d.running.begin(), d.running.end()};
}

}  // namespace base::thread
