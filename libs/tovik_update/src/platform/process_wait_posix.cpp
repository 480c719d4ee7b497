/*
 * Waits for a process by its id, child or not, through a pidfd, which poll reports as readable
 * once that process has ended.
 */
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tovik_update/process_wait.hpp"

namespace tovik_update::process {

Waited wait_for_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
  // pid 0 and ids above the signed range name process groups or nothing: never a process.
  if (pid == 0 || pid > 0x7fffffffU) return Waited::NotOpened;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return Waited::NotOpened;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Waited out = Waited::StillRunning;
  for (;;) {
    // Recomputed each round, so a signal that interrupts poll doesn't restart the limit: 200 ms
    // into 500, 300 are left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n > 0) {
      out = Waited::Ended;
      break;
    }
    // A timeout, or an error other than EINTR, leaves the answer at StillRunning.
    if (n == 0 || errno != EINTR) break;
  }
  ::close(fd);
  return out;
}

}  // namespace tovik_update::process
