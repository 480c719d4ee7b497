#pragma once
// Windows Installer registrations of a product among the Uninstall records of the three registry
// views, each with the product's executable on disk. The launcher (for the suite apps) and the
// update library (for the launcher itself) share the search; they differ in the publisher and
// names they match, whether subkey names must be braced GUIDs, and where they look for the
// executable, which each passes in. Only reads; keeps no state.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/descriptor.hpp"
#include "tovik_update/registry.hpp"
#include "tovik_update/version.hpp"

namespace tovik_update::detect {

using registry::Root;

// Every registry search goes through these views in this order.
inline constexpr std::array<Root, 3> VIEWS = {Root::LocalMachine64, Root::LocalMachine32, Root::CurrentUser};

inline constexpr std::string_view UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view APP_PATHS_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
// What the launcher's own registrations show as their publisher.
inline constexpr std::string_view LAUNCHER_PUBLISHER = "Dovrane LLC";

// What a registration must show and what its executable is called.
struct Product {
  std::string publisher;
  std::vector<std::string> names;  // display names; the first also names the product's folders
  std::vector<std::string> stems;  // executable file stems ("orvo" for orvo.exe)
};

// A value that counts as text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, see `registry::as_text`); nothing
// for a missing value, another type, or a store that can't be read.
std::optional<std::string> text_value(Root view, std::string_view key, std::string_view name);

// Whether the Uninstall record under `key` shows the product's publisher and one of its names,
// both exactly (same bytes, no trimming); a missing value never matches.
bool belongs_to(const Product& product, Root view, std::string_view key);

// Whether the file system reports the path (links followed; a file or a folder).
bool exists(const std::filesystem::path& path);
std::optional<std::filesystem::path> first_existing(const std::vector<std::filesystem::path>& paths);

// The location (when given), then root\{name} for each root and name, each folder joined with
// "{stem}.exe" for every stem. Pure path arithmetic.
std::vector<std::filesystem::path> exe_candidates(const Product& product,
                                                  const std::optional<std::filesystem::path>& location,
                                                  const std::vector<std::filesystem::path>& roots);

// "InstallDir" of "SOFTWARE\{first name}" in that view, when present and not empty.
std::optional<std::filesystem::path> install_dir(const Product& product, Root view);

// The default value of "App Paths\{stem}.exe" in that view, with leading and trailing double quotes
// removed; nothing when missing or empty.
std::optional<std::filesystem::path> app_path(std::string_view stem, Root view);

// The folders the environment variables name, in order; unset or empty variables give none, and
// with `distinct` a folder equal (component by component) to an earlier one is left out.
std::vector<std::filesystem::path> env_roots(const std::vector<std::string>& variables, bool distinct);

// One matching Uninstall record, as the executable search is given it.
struct Record {
  std::string product_code;  // the subkey name as read
  Root view;
  std::optional<std::string> install_location;  // "InstallLocation", when present and not empty
};

struct Search {
  Product product;
  bool braced_codes_only = true;  // skip subkeys whose name is not a braced GUID
  std::function<std::optional<std::filesystem::path>(const Record&)> exe;
};

struct Registration {
  std::string product_code;
  std::optional<std::filesystem::path> exe;
  std::optional<version::Version> version;  // "DisplayVersion", when it reads as a version
  Root view;
  std::optional<std::string> install_location;  // "InstallLocation", when present and not empty
};

// Every registration whose "Publisher" and "DisplayName" match exactly, once per product code (the
// first view wins), newest version first (a stable sort; entries without a version last).
std::vector<Registration> registrations(const Search& search);

namespace windows {

// One Windows Installer registration of the program the update library updates.
struct MsiInstall {
  std::string product_code;
  std::optional<std::filesystem::path> exe;
  std::optional<version::Version> version;

  bool operator==(const MsiInstall&) const = default;
};

// Publisher "Dovrane LLC", the descriptor's display name and id.
Product product_of(const AppDescriptor& app);

// The update library's search: any subkey name; the folder is "InstallLocation", else the folder
// record of either machine view; the executable is the first that exists of the machine views' App
// Paths, then folder\{stem}.exe and {ProgramW6432, ProgramFiles, ProgramFiles(x86)}\{name}\{stem}.exe.
std::vector<MsiInstall> msi_installs(const AppDescriptor& app);

}  // namespace windows

}  // namespace tovik_update::detect
