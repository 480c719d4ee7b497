#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

#include "base/memory.hpp"

namespace {

// The resident kilobytes of the mapping that starts at `at`, from /proc/self/smaps.
long resident_kib(const void* at) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      inside = lo == reinterpret_cast<std::uintptr_t>(at);
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

// Read-only data mapped from a file (as a program's embedded files are) leaves the resident set
// and reads back the same.
TEST(Memory, AReleasedFileMappingLeavesTheResidentSetAndReadsBackTheSame) {
  testsupport::TempDir dir;
  struct statfs fs {};
  ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
  // A file in memory has no disk to come back from: without swap its pages stay.
  if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the temporary folder is on tmpfs";
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t size = std::size_t(page) * 64;
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + i % 26);
  const auto file = dir.write("data.bin", text);
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Written back first: the system pages out clean pages only, as a program's own file's are.
  ASSERT_EQ(fsync(fd), 0);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(map, MAP_FAILED);
  const auto* bytes = static_cast<const std::uint8_t*>(map);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), text);
  const long before = resident_kib(map);
  ASSERT_GE(before, long(size / 1024));

  base::memory::release_pages({bytes, size});
  EXPECT_LT(resident_kib(map), before / 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), text);
  munmap(map, size);
}

}  // namespace
