/*
 * Finds an app's installed copy, with its version and origin, from a recorded path or from Windows
 * Installer registrations. A record whose path still exists wins; otherwise the registrations are
 * matched with executables, and folder searches fill in when a registration leads to none. The
 * later functions answer narrower questions about one product code: its scope, its executable and
 * its folder. Nothing is cached here, so each call looks at the registry and the disk afresh.
 */
#include "zelvanor_launcher_native/detect.hpp"

#include <algorithm>

#include "tovik_update/canonical.hpp"
#include "tovik_update/version_resource.hpp"

namespace zelvanor_launcher_native::detect {

namespace fs = std::filesystem;
namespace shared = tovik_update::detect;
namespace paths = tovik_update::paths;
using tovik_update::registry::Root;
using zelvanor_launcher_core::status::InstallOrigin;

tovik_update::detect::Product product_of(const TovikApp& app) {
  shared::Product p;
  p.publisher = std::string(app.publisher_name());
  for (std::string_view n : app.names()) p.names.emplace_back(n);
  for (std::string_view s : app.stems()) p.stems.emplace_back(s);
  return p;
}

std::vector<fs::path> exe_candidates(const TovikApp& app, const std::optional<fs::path>& location,
                                     const std::vector<fs::path>& roots) {
  return shared::exe_candidates(product_of(app), location, roots);
}

// A record counts only while its path exists; a stale one falls through to the registrations
// instead of reporting the app as missing. The version comes from the record's text, not from the
// file.
std::optional<Installed> detect_recorded(const TovikApp& app, const std::optional<Recorded>& record) {
  if (record && shared::exists(record->path)) {
    Installed found;
    found.location = paths::display(record->path);
    found.version = zelvanor_launcher_core::version::parse(record->version);
    found.origin = InstallOrigin::Launcher;
    return found;
  }
  return windows::detect(app);
}

namespace windows {

namespace {

// Any view other than the current user's counts as per machine.
MsiScope scope_of(Root view) { return view == Root::CurrentUser ? MsiScope::PerUser : MsiScope::PerMachine; }

std::vector<fs::path> machine_roots() { return shared::env_roots({"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}, true); }

std::vector<fs::path> user_roots() {
  std::vector<fs::path> roots = shared::env_roots({"LOCALAPPDATA"}, true);
  for (fs::path& r : roots) r /= "Programs";
  return roots;
}

std::vector<fs::path> existing(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(out), [](const fs::path& p) { return shared::exists(p); });
  return out;
}

}  // namespace

std::vector<MsiInstall> msi_installs(const TovikApp& app) {
  shared::Search search;
  search.product = product_of(app);
  // Looks for the registration's executable from the most specific place to the least: its own
  // folder (or `install_dir` when it names none), then the app path of each stem, then the usual
  // roots. An empty result leaves the registration in the list without an executable.
  search.exe = [&app, &product = search.product](const shared::Record& r) -> std::optional<fs::path> {
    std::optional<fs::path> folder =
        r.install_location ? std::optional<fs::path>(paths::from_utf8(*r.install_location)) : install_dir(app, r.view);
    if (folder) {
      if (auto exe = shared::first_existing(shared::exe_candidates(product, folder, {}))) return exe;
    }
    for (const std::string& stem : product.stems) {
      // An app path entry can outlast its file, so the file must exist too.
      if (auto exe = shared::app_path(stem, r.view); exe && shared::exists(*exe)) return exe;
    }
    // Searches the roots of the registration's own scope, so a per-user registration isn't paired
    // with a copy under the machine's roots.
    return shared::first_existing(candidates_in_roots(app, r.view == Root::CurrentUser ? user_roots() : machine_roots()));
  };
  std::vector<MsiInstall> out;
  for (shared::Registration& r : shared::registrations(search)) {
    std::optional<fs::path> folder;
    if (r.install_location) folder = paths::from_utf8(*r.install_location);
    out.push_back(MsiInstall{std::move(r.product_code), std::move(r.exe), std::move(r.version), scope_of(r.view),
                             std::move(folder)});
  }
  return out;
}

std::optional<fs::path> install_dir(const TovikApp& app, Root view) { return shared::install_dir(product_of(app), view); }

// Suite folders go ahead of the bare roots: for roots A and B and suite S the list is A\S, B\S, A,
// B.
std::vector<fs::path> candidates_in_roots(const TovikApp& app, const std::vector<fs::path>& roots) {
  std::vector<fs::path> all;
  for (const fs::path& r : roots) all.push_back(r / paths::from_utf8(app.suite));
  all.insert(all.end(), roots.begin(), roots.end());
  return exe_candidates(app, std::nullopt, all);
}

// Gives at most one executable per registry view, in the order of `VIEWS`.
std::vector<fs::path> exe_in_any_scope(const TovikApp& app) {
  std::vector<fs::path> found;
  for (Root view : shared::VIEWS) {
    auto folder = install_dir(app, view);
    if (!folder) continue;
    if (auto exe = shared::first_existing(exe_candidates(app, folder, {}))) found.push_back(*exe);
  }
  return found;
}

// None when the path can't be resolved, isn't valid Unicode, or the file has no product version
// that parses.
std::optional<Version> executable_version(const fs::path& path) {
  auto canonical = paths::canonical(path);
  if (!canonical || !paths::is_unicode(*canonical)) return std::nullopt;
  tovik_update::version_resource::FileSource file(*canonical);
  auto text = tovik_update::version_resource::product_version(file);
  if (!text) return std::nullopt;
  return zelvanor_launcher_core::version::parse(*text);
}

// The first registration is taken as the newest, so the order `msi_installs` gives decides the
// product code and version reported.
std::optional<Installed> detect(const TovikApp& app) {
  auto installs = msi_installs(app);
  if (installs.empty()) return std::nullopt;
  const MsiInstall& newest = installs.front();
  Installed found;
  found.package_id = newest.product_code;
  found.version = newest.version;
  found.origin = InstallOrigin::WindowsInstaller;
  if (newest.exe) {
    found.location = paths::display(*newest.exe);
    return found;
  }
  // The registration led to no executable, so the search widens to all views and to both scopes'
  // roots. Copies found through a registered install folder come first in the list.
  std::vector<fs::path> gathered = exe_in_any_scope(app);
  std::vector<fs::path> roots = user_roots();
  for (const fs::path& r : machine_roots()) {
    // Skips a root already listed, so the same folder isn't searched twice.
    if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  }
  for (fs::path& p : existing(candidates_in_roots(app, roots))) gathered.push_back(std::move(p));
  std::optional<fs::path> chosen;
  // Prefers the copy whose own version equals the registered one: with 2.1.0 registered and copies
  // of 2.0.0 and 2.1.0 gathered, the second is chosen. A file without a readable version never
  // matches, as the registered one is present here.
  if (newest.version) {
    auto same = std::find_if(gathered.begin(), gathered.end(),
                             [&](const fs::path& p) { return executable_version(p) == newest.version; });
    if (same != gathered.end()) chosen = *same;
  }
  // With no version match the first copy found stands in; with no copy at all the location holds
  // the app's name, so callers can't assume it is a path.
  if (!chosen && !gathered.empty()) chosen = gathered.front();
  found.location = chosen ? paths::display(*chosen) : std::string(app.name);
  return found;
}

// None when no view holds the product for this app, and also when both scopes do, since the code
// alone can't tell them apart. Two views of the same scope agree and give that scope.
std::optional<MsiScope> record_scope(const TovikApp& app, std::string_view product_code) {
  const shared::Product product = product_of(app);
  const std::string key = std::string(shared::UNINSTALL_KEY) + "\\" + std::string(product_code);
  std::optional<MsiScope> answer;
  for (Root view : shared::VIEWS) {
    if (!shared::belongs_to(product, view, key)) continue;
    if (answer && *answer != scope_of(view)) return std::nullopt;
    answer = scope_of(view);
  }
  return answer;
}

// The first registration with the code decides. The location must equal the executable's display
// text exactly, and a registration without an executable gives false.
bool location_is_in_record_scope(const TovikApp& app, std::string_view product_code, std::string_view location) {
  for (const MsiInstall& install : msi_installs(app)) {
    if (install.product_code != product_code) continue;
    return install.exe && paths::display(*install.exe) == location;
  }
  return false;
}

// Gives only the folder the registration itself names, without the `install_dir` fallback; none
// can therefore mean an unknown code or a registration without a folder.
std::optional<fs::path> registered_folder(const TovikApp& app, std::string_view product_code) {
  for (MsiInstall& install : msi_installs(app)) {
    if (install.product_code == product_code) return std::move(install.install_location);
  }
  return std::nullopt;
}

}  // namespace windows

}  // namespace zelvanor_launcher_native::detect
