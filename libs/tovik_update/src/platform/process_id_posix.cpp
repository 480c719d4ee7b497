/*
 * Reports the calling process's own id from getpid as an unsigned value.
 */
#include <unistd.h>

#include "tovik_update/process_id.hpp"

namespace tovik_update::process {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tovik_update::process
