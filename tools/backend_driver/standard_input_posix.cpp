/*
 * Reads descriptor 0 directly and repeats a read that a signal interrupted, so callers don't see
 * EINTR as an error.
 */
#include "standard_input.hpp"

#include <cerrno>

#include <unistd.h>

namespace backend_driver::standard_input {

void open_raw() {}

long read(char* buffer, std::size_t size) {
  while (true) {
    const auto n = ::read(0, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace backend_driver::standard_input
