/*
 * Sets the soft and the hard RLIMIT_NOFILE to the same count.
 */
#include <sys/resource.h>

#include "open_files.hpp"

bool lower_open_file_limit(unsigned long count) {
  const auto n = static_cast<rlim_t>(count);
  rlimit limit{n, n};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}
