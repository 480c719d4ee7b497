#include <pthread.h>

#include <utility>

#include "base/thread.hpp"
#include "thread_system.hpp"

namespace base::thread {

void set_current_name(const std::string& name) {
  // Linux refuses names longer than 15 bytes; a shortened name is better than none.
  std::string shortened = name.substr(0, 15);
  (void)::pthread_setname_np(::pthread_self(), shortened.c_str());
}

namespace system {

void start_unjoined(std::function<void()> run) { std::thread(std::move(run)).detach(); }

void let_go(std::thread thread) { thread.detach(); }

}  // namespace system

}  // namespace base::thread
