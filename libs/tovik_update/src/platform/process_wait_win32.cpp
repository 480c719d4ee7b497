/*
 * Waits for a process by its id: opens it with the right to wait only, then blocks until it ends
 * or the limit passes.
 */
#include "tovik_update/process_wait.hpp"
#include "tovik_update/win32.hpp"

namespace tovik_update::process {

Waited wait_for_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return Waited::NotOpened;
  const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  ::CloseHandle(process);
  // A failed wait also counts as StillRunning.
  return waited == WAIT_OBJECT_0 ? Waited::Ended : Waited::StillRunning;
}

}  // namespace tovik_update::process
