#pragma once
// The library's sentences are named constants with {} places; this fills them.
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zelvanor_launcher_native {

template <class... Args>
std::string sentence(std::string_view format, Args&&... args) {
  return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

}  // namespace zelvanor_launcher_native
