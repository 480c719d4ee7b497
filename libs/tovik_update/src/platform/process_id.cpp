/*
 * Passes the question whether a process id is running to os::process_running.
 */
#include "platform/os_file.hpp"
#include "tovik_update/process_id.hpp"

namespace tovik_update::process {

bool process_running(std::uint32_t id) { return os::process_running(id); }

}  // namespace tovik_update::process
