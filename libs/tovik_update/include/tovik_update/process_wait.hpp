#pragma once
// Waiting for another process, known by its id, to end (Linux: pidfd_open and poll; Windows:
// OpenProcess for synchronisation and WaitForSingleObject).
#include <chrono>
#include <cstdint>

namespace tovik_update::process {

enum class Waited : std::uint8_t {
  NotOpened,  // no such process (it has exited, or the id is unknown)
  Ended,
  StillRunning,  // the time ran out, or the wait failed
};

Waited wait_for_exit(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace tovik_update::process
