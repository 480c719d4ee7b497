#pragma once
// Paths compared and split component by component, as the install code's rules need them. The
// empty element that a trailing separator leaves is not a component.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"

namespace tovik_update::path_parts {

// Every element of the path (root name, root folder, names), trailing empty element dropped.
std::vector<std::filesystem::path> components(const std::filesystem::path& path);

// Whether `path` begins with every component of `prefix`, compared exactly.
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The components of `path` after `prefix`, joined again; none when `path` doesn't begin with it.
std::optional<std::filesystem::path> strip_prefix(const std::filesystem::path& path,
                                                  const std::filesystem::path& prefix);

// A name that is neither empty, a root, "." nor "..".
bool is_plain_name(const std::filesystem::path& component);

// A non-empty relative path made of plain names only.
bool is_plain_relative(const std::filesystem::path& path);

// A path from UTF-8 text, and a path as UTF-8 text with invalid sequences replaced.
using base::files::from_utf8;
inline std::string to_text(const std::filesystem::path& path) { return base::files::to_utf8(path); }

}  // namespace tovik_update::path_parts
