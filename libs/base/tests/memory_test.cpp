#include "base/memory.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Written memory keeps what was written: released pages come back with their content, never as
// zeros. Several pages, starting off a page boundary, so whole pages fall inside.
TEST(Memory, ReleasedWrittenMemoryKeepsItsContent) {
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + 3);
  const std::vector<std::uint8_t> before = bytes;
  base::memory::release_pages({bytes.data() + 5, bytes.size() - 5});
  base::memory::trim_heap();
  EXPECT_EQ(bytes, before);
}

TEST(Memory, AnEmptyOrSubPageRangeIsLeftAlone) {
  std::vector<std::uint8_t> bytes(100, 0x5A);
  base::memory::release_pages({});
  base::memory::release_pages({bytes.data() + 1, 10});
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(100, 0x5A));
}

}  // namespace
