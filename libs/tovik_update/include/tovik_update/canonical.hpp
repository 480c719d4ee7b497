#pragma once
// Canonical paths without the extended-length prefix, and paths as display text.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik_update::paths {

using base::Result;

// The absolute path with links resolved; the file must exist. "\\?\C:\x" comes back as "C:\x" and
// "\\?\UNC\server\share" as "\\server\share". A failure gives the system's error text.
Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// The path as UTF-8 text; what can't be decoded (unpaired UTF-16 surrogates, bytes that are no
// UTF-8) becomes U+FFFD.
std::string display(const std::filesystem::path& path);

// The path as a process argument: its bytes on Linux, UTF-8 on Windows.
std::string arg_text(const std::filesystem::path& path);

// A path from UTF-8 text (registry values, records): bytes as they are on Linux, UTF-16 on Windows.
std::filesystem::path from_utf8(std::string_view text);

// Whether the path decodes without replacement.
bool is_unicode(const std::filesystem::path& path);

}  // namespace tovik_update::paths
