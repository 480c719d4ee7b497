#include <pthread.h>

#include "base/thread.hpp"

namespace base::thread {

void set_current_name(const std::string& name) {
  // Linux refuses names longer than 15 bytes; a shortened name is better than none.
  std::string shortened = name.substr(0, 15);
  (void)::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace base::thread
