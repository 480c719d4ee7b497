#pragma once
// A portable copy's self-update: the new release's ZIP is unpacked into a work folder with the
// extraction's limits, every new file checked, then copied over the program's folder while each
// overwritten file is saved, and checked again in place; any failure puts the folder back. When
// even that fails, the saved files stay in a recovery folder beside the work folder, named in the
// text. Files of the folder that the archive lacks are left alone.
//
// A destination that is a symbolic link (a junction on Windows) is never written through: the
// link itself is saved as a link, replaced by a regular file, and put back as a link. Only a
// destination where nothing existed counts as created, and the rollback removes created entries
// with a plain unlink.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tovik_update::portable {

using base::Status;

inline constexpr std::string_view UNPACKED_FOLDER = "unpacked";
inline constexpr std::string_view BACKUP_FOLDER = "backup";

namespace text {
// {0} the backup folder.
std::string earlier_backup(const std::filesystem::path& backup);
// {0} the executable's file name.
std::string missing_exe(const std::filesystem::path& exe);
inline constexpr std::string_view NO_BACKUP_FOLDER = "no backup folder";
// {0} the destination, {1} the system's text.
std::string cannot_replace(const std::filesystem::path& dest, std::string_view reason);
// {0} the failure, {1} the file not put back, {2} the system's text, {3} where the old files are.
std::string rollback_failed(std::string_view failure, const std::filesystem::path& file, std::string_view reason,
                            const std::filesystem::path& kept);
}  // namespace text

// Checks one file; the error ends the update.
using FileCheck = std::function<Status(const std::filesystem::path&)>;

// The common top folder of the archive's files: the first component shared by every file that
// has at least two.
std::optional<std::filesystem::path> top_folder(const std::vector<std::filesystem::path>& files);

// Where `work`'s backup goes after a failed rollback: work's name + "-recovery-" + `unix_nanos`.
std::filesystem::path recovery_folder(const std::filesystem::path& work, long long unix_nanos);

// Builds the (unpacked-relative, target-relative) pairs from the extraction's file list and
// replaces the files; see `unpack_over`.
Status replace_with(const std::vector<std::filesystem::path>& files, const std::filesystem::path& work,
                    const std::filesystem::path& target, const std::filesystem::path& exe, const FileCheck& check);

// Unpacks `zip` into work\"unpacked" and replaces the files of `target` with it.
Status unpack_over(const std::filesystem::path& zip, const std::filesystem::path& work,
                   const std::filesystem::path& target, const std::filesystem::path& exe, const FileCheck& check);

}  // namespace tovik_update::portable
