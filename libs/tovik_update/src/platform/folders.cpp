#include "tovik_update/folders.hpp"

#include <cstdlib>

namespace tovik_update::folders {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> local_app_data() {
  if (auto known = known_local_app_data(); known && known->is_absolute()) return known;
  return absolute_env("LOCALAPPDATA");
}

std::optional<fs::path> xdg_config_home() {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
  if (auto home = absolute_env("HOME")) return *home / ".config";
  return std::nullopt;
}

}  // namespace tovik_update::folders
