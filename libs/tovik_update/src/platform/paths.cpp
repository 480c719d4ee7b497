// Data and cache folders: Paths, portable_marker, resolve. The texts, the data-file reads and
// the atomic writes are the file layer's (base/files.hpp).
#include "tovik_update/paths.hpp"

#include <fmt/format.h>

#include "tovik_update/folders.hpp"
#include "base/files.hpp"

namespace tovik_update::paths {

namespace fs = std::filesystem;
using base::fail;

Paths Paths::under(const fs::path& root) { return Paths{root / "data", root / "cache"}; }

bool portable_marker(const fs::path& program) {
  // Only an empty path or a bare root has no parent; a bare file name lies in the current folder.
  if (!program.has_relative_path()) return false;
  fs::path parent = program.parent_path();
  std::error_code ec;
  // status() follows links; a folder of that name does not count.
  return fs::is_regular_file(fs::status(parent / "portable.txt", ec));
}

Result<Paths> resolve(const Layout& layout) {
  if (layout.program && portable_marker(*layout.program)) {
    return Paths::under(layout.program->parent_path() / base::files::from_utf8(layout.portable_root));
  }
  auto data = layout.base();
  if (!data) return fail("no per-user data folder on this system");
  auto cache = layout.base();
  if (!cache) return fail("no per-user cache folder on this system");
  const fs::path own = base::files::from_utf8(layout.per_user);
  return Paths{*data / own, *cache / own};
}

Result<Paths> Paths::for_exe(const AppDescriptor& app, const fs::path& program) {
  std::string root;
  for (char c : app.display_name) {
    if (c != ' ') root += c;
  }
  root += "Data";
  return resolve(Layout{program, root, app.display_name, &folders::local_app_data});
}

Result<Paths> Paths::per_user(std::string_view name) {
  return resolve(Layout{std::nullopt, {}, std::string(name), &folders::local_app_data});
}

}  // namespace tovik_update::paths
