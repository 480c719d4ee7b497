#include <sys/resource.h>

#include "probe_system.hpp"

bool lower_open_file_limit(unsigned long count) {
  const auto n = static_cast<rlim_t>(count);
  rlimit limit{n, n};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A Linux path is its bytes.
std::filesystem::path path_argument(int index, char** argv) { return argv[index]; }
