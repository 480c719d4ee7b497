#pragma once
// Reading and whole-file writing of the sources' state and cache files.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_core/result.hpp"

namespace zelvanor_launcher_native::stored_file {

// The whole file, or none when it can't be read.
inline std::optional<std::string> read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

inline zelvanor_launcher_core::Status write(const std::filesystem::path& path, std::string_view bytes) {
  return paths::write_atomic(path, bytes);
}

}  // namespace zelvanor_launcher_native::stored_file
