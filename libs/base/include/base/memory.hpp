#pragma once
// Memory the process keeps but need not hold resident once its start-up is over.
#include <cstdint>
#include <span>

namespace base::memory {

// Asks the system to take the whole pages inside `bytes` out of the process's resident set. Their
// content stays: a later read brings the pages back (from the file they map, or from swap). A
// hint; where the system does not follow it, nothing changes.
void release_pages(std::span<const std::uint8_t> bytes);

// Hands the allocator's free memory back to the system.
void trim_heap();

}  // namespace base::memory
