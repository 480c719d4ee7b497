#pragma once
// What the portable tests compare: whole folder trees and the staging folders left behind.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <testsupport/temp_dir.hpp>
#include "zelvanor_launcher_native/paths.hpp"

namespace portable_test {

// Every file below `root` (relative path to content), links as "-> target", folders only when
// empty ("name/"); paths in `skip` and everything below them are left out.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root,
                                               const std::vector<std::filesystem::path>& skip = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (std::find(skip.begin(), skip.end(), it->path()) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = testsupport::read_file(it->path());
    } else if (it->is_directory() && fs::is_empty(it->path())) {
      out[rel + "/"] = "";
    }
  }
  return out;
}

// The folders in the cache folder's "staging".
inline std::vector<std::filesystem::path> staging_folders(const zelvanor_launcher_native::paths::Paths& paths) {
  std::vector<std::filesystem::path> out;
  if (std::filesystem::exists(paths.cache / "staging")) {
    for (const auto& e : std::filesystem::directory_iterator(paths.cache / "staging")) out.push_back(e.path());
  }
  return out;
}

}  // namespace portable_test
