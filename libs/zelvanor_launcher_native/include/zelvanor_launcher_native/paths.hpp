#pragma once
// The launcher's data and cache folders and the names of its files in them.
#include <filesystem>
#include <optional>
#include <string_view>

#include "tovik_update/paths.hpp"
#include "base/result.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::paths {

using base::Result;

// The portable root {program folder}\"ZelvanorLauncherData" when "portable.txt" lies beside the
// running program file; nothing otherwise (also when the program file can't be found).
std::optional<std::filesystem::path> portable_root();

struct Paths {
  std::filesystem::path data;
  std::filesystem::path cache;

  // Portable beside the running program, else {known local app data}\"Zelvanor Launcher" for both.
  // (The "new" of the design; `new` is taken in C++.)
  static Result<Paths> locate();
  static Paths under(const std::filesystem::path& root);

  std::filesystem::path manifest() const { return data / "installed.json"; }
  std::filesystem::path logs() const { return data / "logs"; }
  std::filesystem::path release_cache() const { return cache / "releases.json"; }
  std::filesystem::path feed_throttle() const { return cache / "feed-throttle.json"; }
  // Both texts are joined unchanged: callers pass catalog ids and built-in picture names.
  std::filesystem::path screenshot(std::string_view app_id, std::string_view picture) const {
    return cache / "screenshots" / "v1" / base::files::from_utf8(app_id) / base::files::from_utf8(std::string(picture) + ".jpg");
  }

  bool operator==(const Paths&) const = default;
};

// The launcher's folder layout for a given program file (the running one in `locate`).
tovik_update::paths::Layout layout(std::optional<std::filesystem::path> program);
Paths from(const tovik_update::paths::Paths& p);

}  // namespace zelvanor_launcher_native::paths
