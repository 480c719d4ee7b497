#pragma once
// Whether an executable is a Windows Installer copy of an app: its App Paths registrations in the
// three registry views, or the app's per-user install folder. Only reads the registry and the
// file system; every unreadable key, value or file counts as absent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tovik_update/descriptor.hpp"
#include "tovik_update/install.hpp"

namespace tovik_update::msi_copy {

// How the executable is registered. PerUser and PerMachine have the values of the Windows
// Installer scopes.
enum class Registration : std::uint8_t {
  PerUser = 0,
  PerMachine = 1,
  Both = 2,       // the same executable is registered for the account and for the machine
  OwnFolder = 3,  // not registered, but in the app's per-user install folder
};

// Both paths as text (unrepresentable characters replaced), equal in length and equal with ASCII
// letter case ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Links followed: "a file" exists and is no folder; "a folder" exists and is one.
bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);

}  // namespace tovik_update::msi_copy

namespace tovik_update::msi_copy::windows {

// One App Paths registration.
struct RegisteredExe {
  install::MsiScope scope = install::MsiScope::PerMachine;
  std::filesystem::path path;
  bool operator==(const RegisteredExe&) const = default;
};

// The canonical form without the extended-length prefix; the path unchanged when it can't be had.
std::filesystem::path canonical(const std::filesystem::path& path);

// The App Paths registrations of the app's stems (id first), per stem in the views 64-bit machine,
// 32-bit machine, current user; values that don't name a file are passed over, and a path already
// listed for the same scope is listed once.
std::vector<RegisteredExe> registered_exes(const AppDescriptor& app);

std::optional<Registration> find(const AppDescriptor& app, const std::filesystem::path& exe);

}  // namespace tovik_update::msi_copy::windows
