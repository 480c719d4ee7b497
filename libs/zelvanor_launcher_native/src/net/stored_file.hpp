#pragma once
// Reading and whole-file writing of the sources' state and cache files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "tovik_update/paths.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_native::stored_file {

// The whole file, or none when there is none; one that can't be read (a link, a pipe, a folder,
// more than `limit` bytes) is set aside with a warning.
inline std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t limit,
                                       std::string_view log_target) {
  return base::files::load_data_file(path, limit, log_target);
}

inline base::Status write(const std::filesystem::path& path, std::string_view bytes) {
  return base::files::write_atomic(path, bytes);
}

}  // namespace zelvanor_launcher_native::stored_file
