#pragma once
// Canonical paths without the extended-length prefix, and paths as display text.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/result.hpp"

namespace tovik_update::paths {

using base::Result;

// The absolute path with links resolved; the file must exist. "\\?\C:\x" comes back as "C:\x" and
// "\\?\UNC\server\share" as "\\server\share". A failure gives the system's error text.
Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// The path as UTF-8 text (base::files::to_utf8).
inline std::string display(const std::filesystem::path& path) { return base::files::to_utf8(path); }

// The path as a process argument: its bytes on Linux, UTF-8 on Windows.
std::string arg_text(const std::filesystem::path& path);

// A path from UTF-8 text (registry values, records), and whether a path decodes without
// replacement.
using base::files::from_utf8;
using base::files::is_unicode;

}  // namespace tovik_update::paths
