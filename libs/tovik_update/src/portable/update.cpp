/*
 * Installs an unpacked portable update over a program's folder and puts the old files back when a
 * step fails. unpack_over clears the work folder and extracts the ZIP into it; replace_with then
 * checks the unpacked files, places them in the target one by one and checks them again there.
 * place notes its changes in a Replacement, which roll_back works from. The work folder holds the
 * backup too, so an earlier backup has to be looked for before that folder is cleared.
 */
#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "tovik_update/path_parts.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/portable.hpp"
#include "tovik_update/portable_update.hpp"
#include "base/utf8.hpp"

namespace tovik_update::portable {

namespace fs = std::filesystem;
using base::fail;

namespace {

std::string shown(const fs::path& p) { return path_parts::to_text(p); }

// Links saved in the backup go as links: what they lead to is never touched.
void remove_tree(const fs::path& path) { (void)base::files::remove_tree(path); }

std::string os_text(const std::error_code& ec) { return base::files::os_error(ec); }

// What was at a destination before it was replaced.
struct Saved {
  fs::path relative;
  bool link = false;  // saved as the link itself
};

// What roll_back needs to undo a run: "created" files had nothing before them and are deleted,
// "saved" ones have a copy under the backup folder.
struct Replacement {
  std::vector<fs::path> created;  // full paths in target
  std::vector<Saved> saved;
};

long long unix_nanos_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ns < 0 ? 0 : static_cast<long long>(ns);
}

// Puts everything back; gives the failure text, extended when a put-back fails.
std::string roll_back(const Replacement& done, const fs::path& work, const fs::path& target, std::string failure) {
  for (const fs::path& created : done.created) (void)base::files::remove_file(created);
  const fs::path backup = work / BACKUP_FOLDER;
  for (const Saved& saved : done.saved) {
    const fs::path from = backup / saved.relative, to = target / saved.relative;
    std::string reason;
    std::error_code ec;
    if (saved.link) {
      // The placed regular file goes; the link comes back as the link it was.
      if (auto there = base::files::own_attributes(to); there && *there) {
        if (auto removed = base::files::remove_file(to); !removed) reason = removed.error().text();
      }
      if (reason.empty()) {
        if (auto put = base::files::copy_link(from, to); !put) reason = put.error().text();
      }
    } else {
      ec = base::files::copy_over(from, to);
    }
    if (ec) reason = os_text(ec);
    if (!reason.empty()) {
      // The backup moves beside the work folder, so the rest of the work folder can go while the
      // previous files survive. If the rename fails, the work folder stays and the message names
      // the backup inside it. The loop ends here: files not yet put back are still in the folder
      // the message names.
      const fs::path recovery = recovery_folder(work, unix_nanos_now());
      std::error_code renamed;
      fs::rename(backup, recovery, renamed);
      if (!renamed) remove_tree(work);
      return text::rollback_failed(failure, to, reason, renamed ? backup : recovery);
    }
  }
  remove_tree(work);
  return failure;
}

// Step for one pair: saves what is at `dest` and copies the new file over it.
Status place(const fs::path& from, const fs::path& dest, const fs::path& relative, const fs::path& work,
             Replacement& done) {
  std::error_code ec;
  ZL_CHECK(base::files::create_folders(dest.parent_path()));
  ZL_TRY(auto attributes, base::files::own_attributes(dest));
  // A link to a folder counts as a link, not as a folder, so it is saved and replaced like a link
  // to a file.
  const bool link = attributes && (*attributes & base::files::REPARSE_POINT) != 0;
  const bool folder = attributes && !link && (*attributes & base::files::DIRECTORY) != 0;
  if (attributes && !folder) {
    const fs::path saved = work / BACKUP_FOLDER / relative;
    if (!saved.has_parent_path()) return fail(std::string(text::NO_BACKUP_FOLDER));
    ZL_CHECK(base::files::create_folders(saved.parent_path()));
    if (link) {
      ZL_CHECK(base::files::copy_link(dest, saved));
    } else {
      ec = base::files::copy_over(dest, saved);
      if (ec) return fail(os_text(ec));
    }
    // Noted after the copy into the backup succeeded and before `dest` changes, so roll_back finds
    // a copy of what it puts back.
    done.saved.push_back({relative, link});
    // The link itself goes, so the new file is never written through it.
    if (link) {
      if (auto removed = base::files::remove_link(dest); !removed) return fail(text::cannot_replace(dest, removed.error().text()));
    }
  } else if (!attributes) {
    // Noted before the copy, so roll_back deletes a partly written new file as well.
    done.created.push_back(dest);
  }
  // A replaced file keeps its permissions (on Linux the program file stays executable); the
  // copy would give it the unpacked file's.
  std::optional<fs::perms> kept;
  if (attributes && !folder && !link) {
    const fs::file_status status = fs::symlink_status(dest, ec);
    if (ec) return fail(os_text(ec));
    kept = status.permissions();
  }
  // A folder at `dest` is neither saved nor created: the copy fails and the folder stays.
  ec = base::files::copy_over(from, dest);
  if (ec) return fail(text::cannot_replace(dest, os_text(ec)));
  if (kept) {
    fs::permissions(dest, *kept, ec);
    if (ec) return fail(text::cannot_replace(dest, os_text(ec)));
  }
  return {};
}

}  // namespace

namespace text {
std::string earlier_backup(const fs::path& backup) {
  return fmt::format("the previous files of a failed update are in {}; move them out of the way first", shown(backup));
}
std::string missing_exe(const fs::path& exe) { return fmt::format("the update doesn't contain {}", shown(exe)); }
std::string cannot_replace(const fs::path& dest, std::string_view reason) {
  return fmt::format("couldn't replace {} ({})", shown(dest), reason);
}
std::string rollback_failed(std::string_view failure, const fs::path& file, std::string_view reason,
                            const fs::path& kept) {
  return fmt::format("{}; couldn't put back {} ({}). The previous files are in {}", failure, shown(file), reason,
                     shown(kept));
}
}  // namespace text

// The one folder that holds the whole archive, if there is one. "app/tool.exe" and "app/lib/a.dll"
// give "app"; with "readme.txt" added there is none, since a file with a single component lies at
// the top. An empty list gives none either.
std::optional<fs::path> top_folder(const std::vector<fs::path>& files) {
  if (files.empty()) return std::nullopt;
  const auto first = path_parts::components(files.front());
  if (first.empty()) return std::nullopt;
  for (const fs::path& file : files) {
    const auto parts = path_parts::components(file);
    if (parts.size() < 2 || parts.front() != first.front()) return std::nullopt;
  }
  return first.front();
}

// A sibling of the work folder, so removing the work folder leaves it alone: "cache/work" with 5
// gives "cache/work-recovery-5". A negative time counts as 0.
fs::path recovery_folder(const fs::path& work, long long unix_nanos) {
  fs::path name = work.filename();
  name += base::files::from_utf8("-recovery-" + std::to_string(unix_nanos < 0 ? 0 : unix_nanos));
  return work.parent_path() / name;
}

// Entries of `files` are relative to the unpacked folder. Nothing in `target` changes until the
// program file is found and the unpacked files pass `check`; from the first place call on, a
// failure goes through roll_back. On success the work folder is removed, and the backup with it.
Status replace_with(const std::vector<fs::path>& files, const fs::path& work, const fs::path& target,
                    const fs::path& exe, const FileCheck& check) {
  const fs::path unpacked = work / UNPACKED_FOLDER;
  const auto top = top_folder(files);
  std::vector<std::pair<fs::path, fs::path>> pairs;
  bool has_exe = false;
  for (const fs::path& file : files) {
    // strip_prefix has a value here, because top_folder compared every file's first component with
    // the folder it returned. "app/tool.exe" under "app" becomes "tool.exe".
    fs::path relative = top ? *path_parts::strip_prefix(file, *top) : file;
    has_exe = has_exe || path_parts::components(relative) == path_parts::components(exe);
    pairs.emplace_back(file, std::move(relative));
  }
  if (!has_exe) {
    remove_tree(work);
    return fail(text::missing_exe(exe));
  }
  for (const auto& [from, to] : pairs) {
    if (auto checked = check(unpacked / from); !checked) {
      remove_tree(work);
      return checked;
    }
  }
  Replacement done;
  for (const auto& [from, relative] : pairs) {
    if (auto placed = place(unpacked / from, target / relative, relative, work, done); !placed) {
      return fail(roll_back(done, work, target, placed.error().text()));
    }
  }
  // The first check read the unpacked files, this one reads what arrived in the target. The backup
  // still exists, so a refusal here can be undone.
  for (const auto& [from, relative] : pairs) {
    if (auto checked = check(target / relative); !checked) return fail(roll_back(done, work, target, checked.error().text()));
  }
  remove_tree(work);
  return {};
}

Status unpack_over(const fs::path& zip, const fs::path& work, const fs::path& target, const fs::path& exe,
                   const FileCheck& check) {
  const fs::path backup = work / BACKUP_FOLDER;
  // A backup left here may be the only copy of the previous files, and the remove_tree below would
  // delete it. Failing to find out counts as a backup being there.
  if (const auto kind = base::files::own_kind(backup); !kind || *kind != base::files::Own::Nothing) {
    return fail(text::earlier_backup(backup));
  }
  remove_tree(work);
  ZL_CHECK(base::files::create_folders(work / UNPACKED_FOLDER));
  auto extracted = extract(zip, work / UNPACKED_FOLDER);
  if (!extracted) {
    remove_tree(work);
    return base::fail_from(std::move(extracted));
  }
  return replace_with(extracted->files, work, target, exe, check);
}

}  // namespace tovik_update::portable
