#pragma once
// The running process's id. Apart from process.hpp, whose names collide with Windows macros.
#include <cstdint>

namespace base::process {

std::uint32_t current_process_id();
// Whether a process of that id exists (under any account).
bool process_running(std::uint32_t id);

}  // namespace base::process
