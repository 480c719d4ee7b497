/*
 * Finds installed copies of a product through the uninstall entries in the registry and works out
 * where each copy's program file lies. registrations does the general search: it walks the
 * uninstall keys of the registry views, keeps the entries that belongs_to accepts and asks the
 * caller's exe callback for a path. msi_installs supplies that callback and turns the outcome into
 * MsiInstall records. The smaller functions give the callback its guesses in order of preference.
 * A registry value that can't be read counts as one that isn't there.
 */
#include "tovik_update/detect.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "tovik_update/canonical.hpp"
#include "tovik_update/install.hpp"

namespace tovik_update::detect {

namespace fs = std::filesystem;

std::optional<std::string> text_value(Root view, std::string_view key, std::string_view name) {
  auto value = registry::read(view, key, name);
  // The outer test catches a failed read, the inner one a missing value; callers get the same
  // empty answer for both.
  if (!value || !*value) return std::nullopt;
  return registry::as_text(**value);
}

bool belongs_to(const Product& product, Root view, std::string_view key) {
  // Publisher and display name must match exactly, case included, so a namesake from another
  // publisher is passed over.
  auto publisher = text_value(view, key, "Publisher");
  if (!publisher || *publisher != product.publisher) return false;
  auto name = text_value(view, key, "DisplayName");
  return name && std::find(product.names.begin(), product.names.end(), *name) != product.names.end();
}

bool exists(const fs::path& path) {
  // The error_code overload doesn't throw on a path that can't be queried; such a path counts as
  // missing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<fs::path> first_existing(const std::vector<fs::path>& paths) {
  for (const fs::path& p : paths) {
    if (detect::exists(p)) return p;
  }
  return std::nullopt;
}

std::vector<fs::path> exe_candidates(const Product& product, const std::optional<fs::path>& location,
                                     const std::vector<fs::path>& roots) {
  // The order is the preference. With location L, roots A and B, one name N and one stem s, the
  // result is L\s.exe, A\N\s.exe, B\N\s.exe.
  std::vector<fs::path> folders;
  if (location) folders.push_back(*location);
  for (const fs::path& root : roots) {
    for (const std::string& name : product.names) folders.push_back(root / paths::from_utf8(name));
  }
  std::vector<fs::path> out;
  for (const fs::path& folder : folders) {
    for (const std::string& stem : product.stems) out.push_back(folder / paths::from_utf8(stem + ".exe"));
  }
  return out;
}

std::optional<fs::path> install_dir(const Product& product, Root view) {
  // Guards names.front() below; only the first name is used for the product's own key.
  if (product.names.empty()) return std::nullopt;
  auto dir = text_value(view, "SOFTWARE\\" + product.names.front(), "InstallDir");
  if (!dir || dir->empty()) return std::nullopt;
  return paths::from_utf8(*dir);
}

std::optional<fs::path> app_path(std::string_view stem, Root view) {
  // The empty value name asks for the key's default value, which holds the program's path,
  // possibly in quotes.
  auto value = text_value(view, std::string(APP_PATHS_KEY) + "\\" + std::string(stem) + ".exe", "");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return paths::from_utf8(text);
}

std::vector<fs::path> env_roots(const std::vector<std::string>& variables, bool distinct) {
  std::vector<fs::path> roots;
  for (const std::string& name : variables) {
    const char* value = std::getenv(name.c_str());
    // An empty value would make every candidate relative to the current folder.
    if (value == nullptr || *value == '\0') continue;
    fs::path root = paths::from_utf8(value);
    // Compares paths as written, not the folders on disk; the first occurrence keeps its place.
    if (distinct && std::find(roots.begin(), roots.end(), root) != roots.end()) continue;
    roots.push_back(std::move(root));
  }
  return roots;
}

std::vector<Registration> registrations(const Search& search) {
  const Product& product = search.product;
  std::vector<Registration> found;
  for (Root view : VIEWS) {
    auto codes = registry::subkeys(view, UNINSTALL_KEY);
    if (!codes) continue;
    for (const std::string& code : *codes) {
      if (search.braced_codes_only && !install::is_braced_guid(code)) continue;
      const std::string key = std::string(UNINSTALL_KEY) + "\\" + code;
      if (!belongs_to(product, view, key)) continue;
      // A product code already found in an earlier view is dropped, so the order of VIEWS decides
      // which entry stands.
      if (std::any_of(found.begin(), found.end(), [&](const Registration& r) { return r.product_code == code; })) {
        continue;
      }
      Registration entry{code, std::nullopt, std::nullopt, view, std::nullopt};
      if (auto text = text_value(view, key, "DisplayVersion")) entry.version = version::parse(*text);
      Record record{code, view, text_value(view, key, "InstallLocation")};
      // An empty location becomes an absent one, so that the callback goes on to its other sources
      // instead of using an empty folder.
      if (record.install_location && record.install_location->empty()) record.install_location.reset();
      // The callback must run before the next line moves the location out of the record.
      if (search.exe) entry.exe = search.exe(record);
      entry.install_location = std::move(record.install_location);
      found.push_back(std::move(entry));
    }
  }
  // Entries with a version come before those without, ordered among themselves by is_newer. Two
  // entries without a version compare as equal, and the stable sort leaves them in registry order.
  std::stable_sort(found.begin(), found.end(), [](const Registration& a, const Registration& b) {
    if (!a.version || !b.version) return a.version.has_value() && !b.version.has_value();
    return version::is_newer(*a.version, *b.version);
  });
  return found;
}

namespace windows {

Product product_of(const AppDescriptor& app) {
  return Product{std::string(LAUNCHER_PUBLISHER), {app.display_name}, {app.id}};
}

std::vector<MsiInstall> msi_installs(const AppDescriptor& app) {
  Search search;
  search.product = product_of(app);
  // Uninstall keys whose names aren't braced GUIDs are listed too, so a product_code from here may
  // need its own check before use.
  search.braced_codes_only = false;
  // The lambda owns a copy of the product, so it doesn't depend on the Search object that stores
  // it.
  search.exe = [product = search.product](const Record& record) -> std::optional<fs::path> {
    std::optional<fs::path> folder;
    if (record.install_location) {
      folder = paths::from_utf8(*record.install_location);
    } else if (auto dir = install_dir(product, Root::LocalMachine64)) {
      folder = dir;
    } else {
      folder = install_dir(product, Root::LocalMachine32);
    }
    // The App Paths entries are tried before the folder chosen above, and count only if the file
    // exists.
    for (const std::string& stem : product.stems) {
      for (Root view : {Root::LocalMachine64, Root::LocalMachine32}) {
        if (auto exe = app_path(stem, view); exe && detect::exists(*exe)) return exe;
      }
    }
    // Repeated roots are harmless here, because the first existing candidate ends the search.
    return first_existing(
        exe_candidates(product, folder, env_roots({"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}, false)));
  };
  std::vector<MsiInstall> out;
  for (Registration& r : registrations(search)) {
    out.push_back(MsiInstall{std::move(r.product_code), std::move(r.exe), std::move(r.version)});
  }
  return out;
}

}  // namespace windows

}  // namespace tovik_update::detect
