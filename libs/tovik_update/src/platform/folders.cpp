#include "tovik_update/folders.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tovik_update::folders {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<fs::path> known_local_app_data() {
  // XDG: a relative $XDG_DATA_HOME is to be ignored.
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> local_app_data() {
  if (auto known = known_local_app_data(); known && known->is_absolute()) return known;
  return absolute_env("LOCALAPPDATA");
}

std::optional<fs::path> current_exe() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tovik_update::folders
