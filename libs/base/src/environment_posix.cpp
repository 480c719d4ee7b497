/*
 * Copies an environment variable's value out, keeping unset apart from empty.
 */
#include <cstdlib>

#include "base/environment.hpp"

namespace base {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace base
