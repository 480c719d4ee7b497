/*
 * Has mkdtemp pick an unused name and create the folder in one step.
 */
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "testsupport/temp_dir.hpp"

namespace testsupport {

std::filesystem::path unique_dir(std::string_view tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  // Replaces the six X's inside `tmpl` itself, which then holds the real path.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(tmpl);
}

}  // namespace testsupport
