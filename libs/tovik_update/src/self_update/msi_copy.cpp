/*
 * Finds out how an installed copy is registered, from the registry's application paths and the
 * per-user install folders. registered_exes collects the files that still exist, with their scope,
 * and find looks up one executable in that list and in own_folders. Paths go through canonical
 * before they are compared, so different spellings of one file can match.
 */
#include "tovik_update/msi_copy.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "tovik_update/canonical.hpp"
#include "tovik_update/detect.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/registry.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"

namespace tovik_update::msi_copy {

namespace fs = std::filesystem;

bool same_path(const fs::path& a, const fs::path& b) {
  return base::ascii::iequals(paths::display(a), paths::display(b));
}

// Links are followed, so a link to a folder is no file. A path that can't be examined is none
// either.
bool is_file(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec)) && !ec;
}

}  // namespace tovik_update::msi_copy

namespace tovik_update::msi_copy::windows {

namespace fs = std::filesystem;
namespace registry = tovik_update::registry;

namespace {

// Ends in a separator because the app's display name is appended directly.
constexpr std::string_view VENDOR_KEY = "Software\\Dovrane LLC\\";
// The id for which the per-user folder alone decides.
constexpr std::string_view LAUNCHER_ID = "zelvanor-launcher";

install::MsiScope scope_of(registry::Root view) {
  return view == registry::Root::CurrentUser ? install::MsiScope::PerUser : install::MsiScope::PerMachine;
}

// The outer spaces go first, so that the quotes stand at the ends; then the quotes, then spaces
// that were inside them.
std::string_view unquoted(std::string_view text) {
  text = base::utf8::trim(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return base::utf8::trim(text);
}

std::optional<fs::path> registered_exe(registry::Root root, const std::string& stem) {
  auto text = detect::text_value(root, std::string(detect::APP_PATHS_KEY) + "\\" + stem + ".exe", "");
  if (!text) return std::nullopt;
  const std::string_view bare = unquoted(*text);
  if (bare.empty()) return std::nullopt;
  const fs::path path = paths::from_utf8(bare);
  // An entry can outlive the copy it names; without the file it is passed over.
  if (!is_file(path)) return std::nullopt;
  return windows::canonical(path);
}

// The per-user install folders: the vendor key's "InstallDir", then {local app data}\Programs\{name}.
std::vector<fs::path> own_folders(const AppDescriptor& app) {
  std::vector<fs::path> out;
  if (auto text = detect::text_value(registry::Root::CurrentUser, std::string(VENDOR_KEY) + app.display_name, "InstallDir")) {
    const std::string_view dir = base::utf8::trim(*text);
    if (!dir.empty()) out.push_back(paths::from_utf8(dir));
  }
  if (auto base = folders::local_app_data()) out.push_back(*base / "Programs" / ::base::files::from_utf8(app.display_name));
  return out;
}

}  // namespace

// A path that can't be resolved is kept as it is, so callers still have something to compare.
fs::path canonical(const fs::path& path) { return paths::canonical(path).value_or(path); }

std::vector<RegisteredExe> registered_exes(const AppDescriptor& app) {
  std::vector<RegisteredExe> out;
  for (const std::string& stem : app.stems()) {
    for (const registry::Root view : detect::VIEWS) {
      auto path = registered_exe(view, stem);
      if (!path) continue;
      const install::MsiScope scope = scope_of(view);
      bool listed = false;
      // Two stems or two views of the same scope can lead to one file, which is then listed once.
      // The same file in both scopes stays twice: find needs the two entries to answer Both.
      for (const auto& e : out) listed = listed || (e.scope == scope && e.path == *path);
      if (!listed) out.push_back({scope, std::move(*path)});
    }
  }
  return out;
}

std::optional<Registration> find(const AppDescriptor& app, const fs::path& exe) {
  const fs::path c = windows::canonical(exe);
  const fs::path d = c.parent_path();
  std::optional<Registration> fallback;
  std::error_code ec;
  if (!d.empty() && fs::exists(d, ec)) {
    for (const fs::path& folder : own_folders(app)) {
      if (windows::canonical(folder) != d) continue;
      // For this id a matching folder ends the search; for the others it is the answer only when
      // no registry entry names the file.
      if (app.id == LAUNCHER_ID) return Registration::OwnFolder;
      fallback = Registration::OwnFolder;
      break;
    }
  }
  const auto exes = registered_exes(app);
  for (std::size_t i = 0; i < exes.size(); ++i) {
    if (!same_path(exes[i].path, c)) continue;
    // The entries before `i` didn't match, so only the later ones can hold the other scope.
    for (std::size_t j = i + 1; j < exes.size(); ++j) {
      if (exes[j].scope != exes[i].scope && same_path(exes[j].path, c)) return Registration::Both;
    }
    return exes[i].scope == install::MsiScope::PerUser ? Registration::PerUser : Registration::PerMachine;
  }
  return fallback;
}

}  // namespace tovik_update::msi_copy::windows
