#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/process_id.hpp"

namespace base::process {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_running(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // Signal 0 only asks whether the process exists; EPERM means it does, under another account.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace base::process
