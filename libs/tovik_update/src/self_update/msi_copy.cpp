#include "tovik_update/msi_copy.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "tovik_update/folders.hpp"
#include "tovik_update/registry.hpp"
#include "zelvanor_launcher_core/ascii.hpp"
#include "zelvanor_launcher_core/utf8.hpp"

namespace tovik_update::msi_copy {

namespace fs = std::filesystem;
namespace utf8 = zelvanor_launcher_core::utf8;

namespace {

std::string lossy_text(const fs::path& p) {
  try {
    const std::u8string u = p.u8string();
    return utf8::decode_lossy(std::string(u.begin(), u.end()));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  return zelvanor_launcher_core::ascii::iequals(lossy_text(a), lossy_text(b));
}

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

constexpr std::string_view APP_PATHS = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr std::string_view VENDOR_KEY = "Software\\Dovrane LLC\\";
// The id for which the per-user folder alone decides.
constexpr std::string_view LAUNCHER_ID = "zelvanor-launcher";

struct View {
  registry::Root root;
  Registration scope;
};
constexpr View VIEWS[] = {
    {registry::Root::LocalMachine64, Registration::PerMachine},
    {registry::Root::LocalMachine32, Registration::PerMachine},
    {registry::Root::CurrentUser, Registration::PerUser},
};

// A string value's text: trailing NULs dropped, the strings of a multi-string on lines.
std::optional<std::string> value_text(const registry::Value& v) {
  if (v.type == registry::Type::MultiSz) {
    auto strings = registry::as_multi_sz(v);
    if (!strings) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < strings->size(); ++i) out += (i ? "\n" : "") + (*strings)[i];
    return out;
  }
  return registry::as_string(v);
}

std::string_view unquoted(std::string_view text) {
  text = zelvanor_launcher_core::utf8::trim(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return zelvanor_launcher_core::utf8::trim(text);
}

std::optional<fs::path> registered_exe(registry::Root root, const std::string& stem) {
  auto value = registry::read(root, std::string(APP_PATHS) + stem + ".exe", "");
  if (!value || !*value) return std::nullopt;
  auto text = value_text(**value);
  if (!text) return std::nullopt;
  const std::string_view bare = unquoted(*text);
  if (bare.empty()) return std::nullopt;
  const fs::path path(std::u8string(bare.begin(), bare.end()));
  if (!is_file(path)) return std::nullopt;
  return windows::canonical(path);
}

// The per-user install folders: the vendor key's "InstallDir", then {local app data}\Programs\{name}.
std::vector<fs::path> own_folders(const AppDescriptor& app) {
  std::vector<fs::path> out;
  if (auto v = registry::read(registry::Root::CurrentUser, std::string(VENDOR_KEY) + app.display_name, "InstallDir");
      v && *v) {
    if (auto text = registry::as_string(**v)) {
      const std::string_view dir = zelvanor_launcher_core::utf8::trim(*text);
      if (!dir.empty()) out.emplace_back(std::u8string(dir.begin(), dir.end()));
    }
  }
  if (auto base = folders::local_app_data()) out.push_back(*base / "Programs" / app.display_name);
  return out;
}

// The system's path text begins with an ASCII prefix.
bool starts_with(const fs::path::string_type& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != static_cast<fs::path::value_type>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

fs::path canonical(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  if (ec) return path;
  const fs::path::string_type& text = c.native();
  if (starts_with(text, "\\\\?\\UNC\\")) return fs::path(fs::path::string_type(2, '\\') + text.substr(8));
  if (starts_with(text, "\\\\?\\")) return fs::path(text.substr(4));
  return c;
}

std::vector<RegisteredExe> registered_exes(const AppDescriptor& app) {
  std::vector<RegisteredExe> out;
  for (const std::string& stem : app.stems()) {
    for (const View& view : VIEWS) {
      auto path = registered_exe(view.root, stem);
      if (!path) continue;
      bool listed = false;
      for (const auto& e : out) listed = listed || (e.scope == view.scope && e.path == *path);
      if (!listed) out.push_back({view.scope, std::move(*path)});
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
      if (app.id == LAUNCHER_ID) return Registration::OwnFolder;
      fallback = Registration::OwnFolder;
      break;
    }
  }
  const auto exes = registered_exes(app);
  for (std::size_t i = 0; i < exes.size(); ++i) {
    if (!same_path(exes[i].path, c)) continue;
    for (std::size_t j = i + 1; j < exes.size(); ++j) {
      if (exes[j].scope != exes[i].scope && same_path(exes[j].path, c)) return Registration::Both;
    }
    return exes[i].scope;
  }
  return fallback;
}

}  // namespace tovik_update::msi_copy::windows
