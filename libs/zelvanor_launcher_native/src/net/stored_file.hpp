#pragma once
// Reading and whole-file writing of the sources' state and cache files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovik_update/paths.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_core/result.hpp"

namespace zelvanor_launcher_native::stored_file {

// The whole file, or none when it can't be read.
inline std::optional<std::string> read(const std::filesystem::path& path) {
  auto text = tovik_update::paths::read_file(path);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

inline zelvanor_launcher_core::Status write(const std::filesystem::path& path, std::string_view bytes) {
  return paths::write_atomic(path, bytes);
}

}  // namespace zelvanor_launcher_native::stored_file
