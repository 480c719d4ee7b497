/*
 * Compares and checks paths by whole components, without touching the disk. Both prefix functions
 * and is_plain_relative first split their paths with components, so a trailing separator makes no
 * difference. Nothing is normalized: "." and ".." stay components of their own.
 */
#include "tovik_update/path_parts.hpp"

#include <algorithm>


namespace tovik_update::path_parts {

namespace fs = std::filesystem;

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& element : path) {
    if (!element.empty()) out.push_back(element);
  }
  return out;
}

bool starts_with(const fs::path& path, const fs::path& prefix) { return strip_prefix(path, prefix).has_value(); }

// Whole names must match: "a/b" is a prefix of "a/b/c", which leaves "c", but not of "a/bc". Equal
// paths give an empty path, not nullopt.
std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& prefix) {
  const auto whole = components(path);
  const auto head = components(prefix);
  if (head.size() > whole.size() || !std::equal(head.begin(), head.end(), whole.begin())) return std::nullopt;
  fs::path rest;
  for (auto it = whole.begin() + static_cast<std::ptrdiff_t>(head.size()); it != whole.end(); ++it) rest /= *it;
  return rest;
}

bool is_plain_name(const fs::path& component) {
  return !component.empty() && !component.has_root_name() && !component.has_root_directory() &&
         component != "." && component != "..";
}

// One bad component is enough: "a/../b" fails, and so do an absolute path and an empty one.
bool is_plain_relative(const fs::path& path) {
  const auto parts = components(path);
  return !parts.empty() && std::all_of(parts.begin(), parts.end(), is_plain_name);
}

}  // namespace tovik_update::path_parts
