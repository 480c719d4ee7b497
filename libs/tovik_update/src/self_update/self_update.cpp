/*
 * Works out what kind of install the running program is and which version it counts as. current
 * resolves the program's path, gives nothing inside a build tree, and otherwise leaves detect to
 * choose the kind from marker files and registrations. The resulting Install then tells which
 * package kind updates it and where it lies. current_version is separate: it lets environment
 * variables stand in for the built-in version.
 */
#include "tovik_update/self_update.hpp"

#include <cstdlib>
#include <system_error>

#include "tovik_update/folders.hpp"
#include "tovik_update/msi_copy.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace tovik_update::self_update {

namespace fs = std::filesystem;
namespace version = zelvanor_launcher_core::version;
using msi_copy::is_file;
using msi_copy::is_folder;

// The visitor has no catch-all, so a new kind of install doesn't compile until it is given a
// package kind here. path() below works the same way.
PackageKind Install::updated_by() const {
  struct Kind {
    PackageKind operator()(const MacApp&) const { return PackageKind::Dmg; }
    PackageKind operator()(const Msi&) const { return PackageKind::Msi; }
    PackageKind operator()(const Portable&) const { return PackageKind::PortableZip; }
    PackageKind operator()(const AppImage&) const { return PackageKind::AppImage; }
    PackageKind operator()(const Package& p) const { return p.kind; }
    PackageKind operator()(const Flatpak&) const { return PackageKind::Flatpak; }
    PackageKind operator()(const Unmarked&) const { return PackageKind::PortableZip; }
  };
  return std::visit(Kind{}, value);
}

// A Flatpak has no file of its own to name and gives an empty path.
fs::path Install::path() const {
  struct Path {
    fs::path operator()(const MacApp& a) const { return a.bundle; }
    fs::path operator()(const Msi& a) const { return a.exe; }
    fs::path operator()(const Portable& a) const { return a.exe; }
    fs::path operator()(const AppImage& a) const { return a.file; }
    fs::path operator()(const Package& a) const { return a.file; }
    fs::path operator()(const Flatpak&) const { return {}; }
    fs::path operator()(const Unmarked& a) const { return a.exe; }
  };
  return std::visit(Path{}, value);
}

std::string executable_name(const AppDescriptor& app) { return app.id + std::string(EXE_SUFFIX); }

std::string pretend_var(std::string_view id) {
  std::string out;
  // Only ASCII letters and '-' change: "my-app" gives "MY_APP_PRETEND_VERSION".
  for (char c : id) out.push_back(c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  return out + "_PRETEND_VERSION";
}

namespace {

// The variable's value when it is set and valid Unicode.
std::optional<std::string> unicode_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr || !base::utf8::valid(v)) return std::nullopt;
  return std::string(v);
}

// Cargo's output folder: q holds ".fingerprint", "deps" and "build", and "CACHEDIR.TAG" lies in
// its parent or grandparent.
bool cargo_output(const fs::path& q) {
  if (!q.has_relative_path() || !q.has_parent_path()) return false;
  if (!is_folder(q / ".fingerprint") || !is_folder(q / "deps") || !is_folder(q / "build")) return false;
  const fs::path parent = q.parent_path();
  if (is_file(parent / "CACHEDIR.TAG")) return true;
  // Covers one more level, as in "target/x/debug", where the tag lies in "target".
  return parent.has_relative_path() && is_file(parent.parent_path() / "CACHEDIR.TAG");
}

}  // namespace

std::optional<version::Version> current_version(const AppDescriptor& app, std::string_view builtin) {
  // The app's own variable goes before the shared one. The first that is set to valid Unicode
  // decides: if its value doesn't parse, the built-in version is used and the other variable isn't
  // tried.
  for (const std::string& name : {pretend_var(app.id), std::string(LAUNCHER_PRETEND_VARIABLE)}) {
    if (auto value = unicode_env(name)) {
      if (auto v = version::parse(*value)) return v;
      return version::parse(builtin);
    }
  }
  return version::parse(builtin);
}

bool in_build_tree(const fs::path& exe) {
  fs::path q = exe.parent_path();
  if (q.empty()) return false;
  for (;;) {
    if (is_file(q / BUILD_TREE_MARK) || cargo_output(q)) return true;
    // The parent of a root is the root itself, so without this test the loop would never end.
    if (!q.has_relative_path()) return false;  // the root was the last one
    q = q.parent_path();
  }
}

std::optional<Install> detect(const AppDescriptor& app, const fs::path& exe) {
  if (!exe.has_parent_path()) return std::nullopt;
  // The marker file is looked at first, so a folder holding portable.txt counts as portable even
  // when the copy is also registered.
  if (is_file(exe.parent_path() / "portable.txt")) return Install::Portable{exe};
  if (msi_copy::windows::find(app, exe)) return Install::Msi{exe};
  if (is_file(exe)) return Install::Unmarked{exe};
  return std::nullopt;
}

std::optional<Install> current(const AppDescriptor& app) {
  const auto running = folders::current_exe();
  if (!running) return std::nullopt;
  std::error_code ec;
  fs::path exe = fs::canonical(*running, ec);
  if (ec) exe = *running;
  // Being set is enough to turn the build tree test off; the variable's value isn't read.
  if (std::getenv(std::string(DEV_VARIABLE).c_str()) == nullptr && in_build_tree(exe)) return std::nullopt;
  return detect(app, exe);
}

}  // namespace tovik_update::self_update
