#pragma once
// Files and folders as the install code needs them: files created only as new files, whole-file
// copies through a small buffer, a file's own attributes in the Windows form, canonical paths,
// and one flush pass over many files. Every failure is the system's own error text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "zelvanor_launcher_core/result.hpp"

namespace tovik_update::files {

using zelvanor_launcher_core::Result;
using zelvanor_launcher_core::Status;

// Data is copied through a buffer of this size; no file is held whole in memory.
inline constexpr std::size_t COPY_BUFFER = 8192;

// An open file, closed at scope end (a close error there is lost: call `close` to see it).
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static Result<File> open_read(const std::filesystem::path& path);
  // Fails when anything (file, folder, link) exists at the path: nothing is ever overwritten.
  static Result<File> create_new(const std::filesystem::path& path);
  // Creates the file or empties the one that is there.
  static Result<File> overwrite(const std::filesystem::path& path);

  // Up to `size` bytes at the current position; 0 at the end. Interrupted reads are retried.
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Up to `size` bytes at `offset`, 0 past the end; the current position is then unspecified.
  Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size);
  Status write_all(const void* data, std::size_t size);
  Result<std::uint64_t> size();
  // Starts writing the data written so far to the disk without waiting for it, so that a later
  // `flush` has little left to wait for. Durability still comes only from `flush`. Best effort:
  // nothing on Windows, and a failure here shows again at the flush.
  void start_writeback();
  Status close();

  bool is_open() const;

 private:
  explicit File(std::intptr_t native) : native_(native) {}
  // The file descriptor, or on Windows the HANDLE; -1 (INVALID_HANDLE_VALUE) when closed.
  std::intptr_t native_ = -1;
};

// A path's own attributes (links not followed), in the Windows bits. On Linux a symbolic link
// has REPARSE_POINT, and a link to a folder has DIRECTORY as well.
inline constexpr std::uint32_t DIRECTORY = 0x10;
inline constexpr std::uint32_t REPARSE_POINT = 0x400;
// What a file the launcher replaces or removes must never be.
inline constexpr std::uint32_t LINK_OR_FOLDER = DIRECTORY | REPARSE_POINT;
// None when nothing is at the path (also when a folder on the way is missing or is a file).
Result<std::optional<std::uint32_t>> own_attributes(const std::filesystem::path& path);

// The attributes of what the path names once links are followed (DIRECTORY or 0 on Linux); none
// when nothing is there or it can't be told.
std::optional<std::uint32_t> followed_attributes(const std::filesystem::path& path);

// The final path with every link resolved (on Windows the extended-length form); none when the
// path, or a folder on the way, doesn't exist.
Result<std::optional<std::filesystem::path>> canonical(const std::filesystem::path& path);

// A new folder; one that exists already is an error.
Status create_folder(const std::filesystem::path& path);
// The folder and every missing ancestor; existing folders are fine.
Status create_folders(const std::filesystem::path& path);
Status remove_file(const std::filesystem::path& path);
// Only an empty folder is removed.
Status remove_empty_folder(const std::filesystem::path& path);

// Moves the file `from` to `to` under its new name, where nothing may exist: like `create_new`,
// it never replaces anything (file, folder, link) and never follows a link at `to`. False, with
// nothing changed, when the two are on different volumes or the file system can't move without
// replacing: the caller copies then.
Result<bool> move_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Links: a symbolic link, and on Windows any reparse point (a directory junction, say).
// Makes at `to`, where nothing may exist, a link equal to the one at `link`: the same target, and
// on Windows the same reparse data on a file or folder as the original is one.
Status copy_link(const std::filesystem::path& link, const std::filesystem::path& to);
// Removes the link itself, never what it points at.
Status remove_link(const std::filesystem::path& path);
// Removes the path and, for a folder, everything below it; links are removed as links, never
// followed. Nothing at the path is fine.
Status remove_tree(const std::filesystem::path& path);

// Copies `from` into a new file `to` (create_new) or over `to` (overwrite), through COPY_BUFFER.
enum class Copy : std::uint8_t { CreateNew, Overwrite };
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to, Copy mode);
// Where copied data comes from: fills up to `size` bytes, 0 at the end.
using Source = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;
// Reads `file` from its current position on.
Source reader(File& file);
// Writes what `source` gives into `to` through COPY_BUFFER until its end or until `limit` bytes
// are copied; gives the number of bytes copied.
Result<std::uint64_t> copy_data(const Source& source, File& to, std::uint64_t limit);

// Brings the content of every file (and on Linux the folder entries naming them) to the disk,
// one pass over the list. Stops at the first failure.
Status flush(const std::vector<std::filesystem::path>& paths);

}  // namespace tovik_update::files
