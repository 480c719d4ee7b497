/*
 * Finds the user's base folders from the system's answer or environment variables, in a fixed
 * order of preference, and passes over relative paths.
 */
#include "tovik_update/folders.hpp"

#include "base/environment.hpp"
#include "base/files.hpp"

namespace tovik_update::folders {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const std::optional<std::string> v = base::env(name);
  // An empty variable counts as unset.
  if (!v || v->empty()) return std::nullopt;
  fs::path p = base::files::from_utf8(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> local_app_data() {
  if (auto known = known_local_app_data(); known && known->is_absolute()) return known;
  return absolute_env("LOCALAPPDATA");
}

std::optional<fs::path> xdg_config_home() {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
  // Reached when XDG_CONFIG_HOME is unset, empty or relative.
  if (auto home = absolute_env("HOME")) return *home / ".config";
  return std::nullopt;
}

}  // namespace tovik_update::folders
