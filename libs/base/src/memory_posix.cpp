#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "base/memory.hpp"

namespace base::memory {

void release_pages(std::span<const std::uint8_t> bytes) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || bytes.empty()) return;
  const auto size = static_cast<std::uintptr_t>(page);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + size - 1) / size * size;
  const std::uintptr_t last = (begin + bytes.size()) / size * size;
  if (last <= first) return;
  // Paged out, not discarded: MADV_DONTNEED would hand back zeros for memory that was written.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_PAGEOUT);
}

void trim_heap() { (void)::malloc_trim(0); }

}  // namespace base::memory
