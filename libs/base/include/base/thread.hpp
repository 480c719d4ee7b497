#pragma once
// The one way a thread of the program starts: named (as debuggers and `top -H` show it), with
// everything caught at its top so that a failing body never ends the process.
//
// Lifetime: `start` gives a joinable thread that its owner must join; `start_detached` runs to
// the end of its body and owns what it captured. A body that throws is logged at error level
// ("thread {name} failed: {what}") and, when given, `on_failure` runs with the same text on that
// thread, so that a worker can still end its job with a failure event.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace base::thread {

using Body = std::function<void()>;
using OnFailure = std::function<void(const std::string& what)>;

// Whether `wait_for_detached` waits for a detached thread. `Leave` is for a thread that may
// block as long as the process lives and holds nothing the exit-time clean-up frees: a child's
// reaper, the reader of the end signals, the quit watchdog.
enum class AtExit { Wait, Leave };

std::thread start(std::string name, Body body, OnFailure on_failure = {});
void start_detached(std::string name, Body body, OnFailure on_failure = {}, AtExit at_exit = AtExit::Wait);
// Leaves a joinable thread that its owner can no longer wait for (a reader whose pipe a
// grandchild still holds) to end by itself. In place of `std::thread::detach`, which on Windows
// can hand one thread's body to another (thread_win32.cpp).
void let_go(std::thread thread);

// Waits until every thread `start_detached` started with `AtExit::Wait` has run its body and
// released what it captured, or `limit` has passed; whether they all had. A process calls it before it returns
// from `main`, so no detached thread is still tearing down (its HTTP client, say) while the
// libraries' exit-time clean-up runs.
bool wait_for_detached(std::chrono::milliseconds limit);
// The names of the detached threads `wait_for_detached` would still wait for, in name order.
std::vector<std::string> running_detached();

// Runs `body` as a thread's top would: everything caught, logged and passed to `on_failure`.
// Exposed for the program's main thread and for tests.
void run_guarded(const std::string& name, const Body& body, const OnFailure& on_failure);

// Names the calling thread (the system keeps at most 15 bytes on Linux).
void set_current_name(const std::string& name);

}  // namespace base::thread
