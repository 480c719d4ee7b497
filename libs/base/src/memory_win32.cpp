#include <windows.h>

#include <malloc.h>

#include <cstdint>

#include "base/memory.hpp"

namespace base::memory {

void release_pages(std::span<const std::uint8_t> bytes) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const std::uintptr_t size = info.dwPageSize;
  if (size == 0 || bytes.empty()) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + size - 1) / size * size;
  const std::uintptr_t last = (begin + bytes.size()) / size * size;
  if (last <= first) return;
  // Unlocking pages that are not locked takes them out of the working set (and fails with
  // ERROR_NOT_LOCKED, which is the expected answer here).
  (void)::VirtualUnlock(reinterpret_cast<void*>(first), last - first);
}

void trim_heap() { (void)::_heapmin(); }

}  // namespace base::memory
