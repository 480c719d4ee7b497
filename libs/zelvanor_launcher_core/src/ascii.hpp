/*
 * Compares text byte by byte, folding only A to Z, so bytes outside ASCII must match exactly and
 * no locale plays a part.
 */
#pragma once
// ASCII helpers private to this component.
#include <string_view>

namespace zelvanor_launcher_core::ascii {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace zelvanor_launcher_core::ascii
