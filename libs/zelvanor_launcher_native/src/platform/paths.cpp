/*
 * Feeds this launcher's folder names to the update library's path resolver and reduces its answer
 * to the data and cache folders.
 */
#include "zelvanor_launcher_native/paths.hpp"

#include "tovik_update/folders.hpp"

namespace zelvanor_launcher_native::paths {

namespace fs = std::filesystem;
namespace tp = tovik_update::paths;

namespace {
constexpr std::string_view PORTABLE_ROOT = "ZelvanorLauncherData";
constexpr std::string_view PER_USER = "Zelvanor Launcher";
}  // namespace

// No known executable path or no portable marker for it means no portable root; otherwise the data
// folder sits beside the executable.
std::optional<fs::path> portable_root() {
  auto exe = tovik_update::folders::current_exe();
  if (!exe || !tp::portable_marker(*exe)) return std::nullopt;
  return exe->parent_path() / PORTABLE_ROOT;
}

tp::Layout layout(std::optional<fs::path> program) {
  // The known folder is used as the system gives it, unlike the update library's fallback chain.
  return tp::Layout{std::move(program), std::string(PORTABLE_ROOT), std::string(PER_USER),
                    &tovik_update::folders::known_local_app_data};
}

Paths from(const tp::Paths& p) { return Paths{p.data, p.cache}; }

// An error from resolve passes through map as it is, since from runs on success alone.
Result<Paths> Paths::locate() { return tp::resolve(layout(tovik_update::folders::current_exe())).map(from); }

Paths Paths::under(const fs::path& root) { return from(tp::Paths::under(root)); }

}  // namespace zelvanor_launcher_native::paths
