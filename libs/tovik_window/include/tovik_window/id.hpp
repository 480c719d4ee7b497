#pragma once
// Ids: keys of the context's temporary memory, of widgets and of accessibility nodes.
#include <cstdint>
#include <string_view>

namespace tovik_window {

// A key of the context's temporary memory and of widget ids.
struct Id {
  std::uint64_t value = 0;
  static Id of(std::string_view text);
  Id with(std::string_view text) const;
  Id with(std::uint64_t n) const;
  friend bool operator==(Id, Id) = default;
};

}  // namespace tovik_window
