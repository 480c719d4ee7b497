// Folders on Linux: the XDG data folder and /proc/self/exe.
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "tovik_update/folders.hpp"

namespace tovik_update::folders {

namespace fs = std::filesystem;

std::optional<fs::path> known_local_app_data() {
  // XDG: a relative $XDG_DATA_HOME is to be ignored.
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> current_exe() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long path short without an error, so a full buffer is tried again: a
    // 256-byte path fills the first one and is read with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::optional<fs::path> account_home() {
  // Asks the account database, not $HOME. The entry lies in storage the library reuses, so its
  // text is copied at once.
  if (passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir) {
    return fs::path(pw->pw_dir);
  }
  return std::nullopt;
}

}  // namespace tovik_update::folders
