#pragma once
// The process environment, read as text.
#include <cstdlib>
#include <optional>
#include <string>

namespace base {

// The variable's value, or none when it is not set (one set to nothing is "").
inline std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace base
