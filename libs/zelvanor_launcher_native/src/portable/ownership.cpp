/*
 * Checks that a folder really is the place its path names before files in it are written or
 * deleted. The checks rest on a walk up to the nearest entry that exists, so folders still to be
 * made can be checked too. The ownership check then looks for links between a path and its root,
 * and the record check applies it to an install record, giving file paths relative to the app's
 * folder or failing at the first one that doesn't fit.
 */
#include <algorithm>

#include <fmt/format.h>

#include "base/files.hpp"
#include "tovik_update/path_parts.hpp"
#include "base/lower_case.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::portable {

namespace fs = std::filesystem;
namespace files = base::files;
namespace path_parts = tovik_update::path_parts;
using base::fail;
using zelvanor_launcher_core::platform::PackageKind;

std::string text::not_restored(std::string_view failure, std::string_view restore_error, const fs::path& staging) {
  return fmt::format("{}; could not restore the previous version ({}). Recovery files: {}", failure, restore_error,
                     base::files::to_utf8(staging));
}

namespace {

// The first entry that exists on the way from `path` towards its root: its canonical path, and
// the part of `path` below it.
struct Existing {
  fs::path canonical;
  fs::path below;
};

// With only C:\apps there, C:\apps\new\bin takes two steps up: `missing` gets "bin", then "new",
// and is joined in reverse to new\bin.
Result<Existing> nearest_existing(const fs::path& path) {
  auto parts = path_parts::components(path);
  std::vector<fs::path> missing;  // names below the current folder, innermost first
  fs::path current = path;
  for (;;) {
    ZL_TRY(auto canonical, files::canonical(current));
    if (canonical) {
      fs::path below;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) below /= *it;
      return Existing{std::move(*canonical), std::move(below)};
    }
    // Not found, yet there: a link whose target is gone.
    auto own = files::own_attributes(current);
    // Climbing past it would take the link for a folder still to be made.
    if (own && own->has_value()) return fail(std::string(text::DANGLING_LINK));
    if (parts.empty() || parts.back().has_root_name() || parts.back().has_root_directory()) {
      return fail(std::string(text::NO_ANCESTOR));
    }
    missing.push_back(std::move(parts.back()));
    parts.pop_back();
    if (parts.empty()) return fail(std::string(text::NO_ANCESTOR));
    current.clear();
    for (const fs::path& part : parts) current /= part;
  }
}

// A link to a folder carries the directory bit as well, so that bit alone doesn't prove a real
// folder.
bool plain_folder(std::uint32_t attributes) {
  return (attributes & files::DIRECTORY) != 0 && (attributes & files::REPARSE_POINT) == 0;
}

// The path without its last component; none for an empty path or a bare root.
std::optional<fs::path> parent_of(const fs::path& path) {
  const auto parts = path_parts::components(path);
  if (parts.empty() || !path_parts::is_plain_name(parts.back())) return std::nullopt;
  fs::path parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
  return parent;
}

}  // namespace

Status validate_directory(const fs::path& path) {
  // A path with ".." can begin with a folder's path and still lead out of it, so it is refused
  // before prefixes are compared.
  const auto parts = path_parts::components(path);
  if (!path.is_absolute() ||
      std::any_of(parts.begin(), parts.end(), [](const fs::path& p) { return p == "." || p == ".."; })) {
    return fail(std::string(text::ABSOLUTE_FOLDER));
  }
  ZL_TRY(Existing existing, nearest_existing(path));
  // Links on the way are followed here; refusing them is left to validate_owned_directory.
  auto attributes = files::followed_attributes(existing.canonical);
  if (!attributes || (*attributes & files::DIRECTORY) == 0) return fail(std::string(text::NON_DIRECTORY));
  return {};
}

Result<fs::path> resolve_missing(const fs::path& path) {
  ZL_TRY(Existing existing, nearest_existing(path));
  // Joining an empty path would add a trailing separator.
  if (existing.below.empty()) return std::move(existing.canonical);
  return existing.canonical / existing.below;
}

Status validate_owned_directory(const fs::path& root, const fs::path& path) {
  ZL_CHECK(validate_directory(path));
  if (!path_parts::starts_with(path, root)) return fail(std::string(text::OUTSIDE_FOLDER));
  // Goes up to `root` itself and no further: for root C:\apps\x and path C:\apps\x\bin it looks at
  // bin and x, then stops at C:\apps. Folders that don't exist yet pass.
  for (fs::path current = path; path_parts::starts_with(current, root);) {
    ZL_TRY(auto attributes, files::own_attributes(current));
    if (attributes && !plain_folder(*attributes)) return fail(std::string(text::LINK_IN_FOLDER));
    auto parent = parent_of(current);
    if (!parent) break;
    current = std::move(*parent);
  }
  return {};
}

std::string normalized(const fs::path& path) {
  std::string s = base::lower_case(path_parts::to_text(path));
  if (s.starts_with("\\\\?\\unc\\")) {
    s.replace(0, 8, "\\\\");
  } else if (s.starts_with("\\\\?\\")) {
    s.erase(0, 4);
  }
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

bool same_windows_path(const fs::path& a, const fs::path& b) { return normalized(a) == normalized(b); }

Result<Owned> recorded_files(std::string_view app_id, const Record& record) {
  auto folder = parent_of(record.path);
  if (!folder) return fail(std::string(text::NO_PARENT));
  if (record.kind != PackageKind::PortableZip || folder->filename() != base::files::from_utf8(app_id)) {
    return fail(std::string(text::NOT_OWNED));
  }
  ZL_TRY(fs::path resolved, resolve_missing(*folder));
  // Resolving follows links, so a different result means the recorded folder now leads somewhere
  // else.
  if (!same_windows_path(resolved, *folder)) return fail(std::string(text::CHANGED_ALIAS));
  ZL_CHECK(validate_owned_directory(*folder, *folder));

  Owned owned{*folder, {}};
  for (const fs::path& file : record.files) {
    auto rest = path_parts::strip_prefix(file, *folder);
    if (!rest) return fail(std::string(text::RECORD_OUTSIDE));
    if (!path_parts::is_plain_relative(*rest)) return fail(std::string(text::UNSAFE_RECORD));
    const fs::path target = *folder / *rest;
    // A subfolder replaced by a link would take a later delete out of the app's folder.
    ZL_CHECK(validate_owned_directory(*folder, target.parent_path()));
    auto attributes = files::own_attributes(target);
    // A file that is already gone passes and stays in the list.
    if (attributes && attributes->has_value() && (**attributes & files::LINK_OR_FOLDER) != 0) {
      return fail(std::string(text::RECORDED_FILE_REPLACED));
    }
    owned.files.push_back(std::move(*rest));
  }
  return owned;
}

}  // namespace zelvanor_launcher_native::portable
