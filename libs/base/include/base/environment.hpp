#pragma once
// The process environment, read as text.
#include <optional>
#include <string>

namespace base {

// The variable's value as UTF-8, or none when it is not set (one set to nothing is ""). On Windows
// it is read in UTF-16: the C library's narrow environment there is in the ANSI code page.
std::optional<std::string> env(const char* name);

}  // namespace base
