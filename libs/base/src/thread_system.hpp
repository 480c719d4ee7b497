#pragma once
// The system's side of threads that nobody joins (thread_posix.cpp, thread_win32.cpp).
#include <functional>
#include <thread>

namespace base::thread::system {

// Runs `run` on a new thread that ends by itself; throws std::system_error when none starts.
// `run` must not throw.
void start_unjoined(std::function<void()> run);
// Leaves a joinable thread to end by itself.
void let_go(std::thread thread);

}  // namespace base::thread::system
