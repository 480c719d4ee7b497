#pragma once
// The one file layer: an open file (atomic writes, whole-file reads, downloads and the install
// code all go through it), and files and folders as the install code needs them: files created
// only as new files, whole-file copies through a small buffer, a file's own attributes in the
// Windows form, canonical paths, and one flush pass over many files. One member per system
// (files_posix.cpp, files_win32.cpp) holds the system calls; files.cpp the rest.
//
// Calls come in two forms: the system's own error code (errno, or GetLastError), for callers that
// decide on it, and a Result with the system's error text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"

namespace base::files {

using base::Result;
using base::Status;

// Data is copied through a buffer of this size; no file is held whole in memory.
inline constexpr std::size_t COPY_BUFFER = 8192;

// An open file, closed at scope end (a close error there is lost: call `close` to see it).
class File {
 public:
  enum class Mode {
    Read,       // an existing file, from its start
    Append,     // an existing file for writing, not created, positioned at its end
    Create,     // created, or emptied when it exists, for writing
    CreateNew,  // created for writing; anything (file, folder, link) at the path is an error
    Temporary,  // created only when nothing is there, for reading and writing, private to the
                // user (mode 0600; FILE_ATTRIBUTE_TEMPORARY, shared for reading, writing and
                // deleting, on Windows)
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // `direct` (Create and Append): data goes to the disk as it is written, around the system's
  // cache (O_DIRECT on Linux), for as long as writes start at a multiple of ALIGN from memory
  // aligned to ALIGN; the first write that doesn't (the end of the file) turns the file to
  // ordinary writes. A file system without it, and Windows, write through the cache as usual.
  // On Windows others may read and delete the file meanwhile (and write to one opened for
  // reading).
  static std::error_code open(const std::filesystem::path& path, Mode mode, File& out, bool direct = false);
  // The alignment of direct writes: of the position, the length and the memory.
  static constexpr std::size_t ALIGN = 4096;
  // An existing file for reading, opened without following a link at the end of `path` and
  // without blocking on a pipe or device. Anything but a regular file is closed again and named
  // in `refused`; `size` is the file's size when it was opened.
  enum class Refused { No, Link, NotRegular };
  static std::error_code open_regular(const std::filesystem::path& path, File& out, Refused& refused,
                                      std::uint64_t& size);

  // The install code's opens: on Windows others may only read the file while it is open.
  static Result<File> open_read(const std::filesystem::path& path);
  // Fails when anything (file, folder, link) exists at the path: nothing is ever overwritten.
  static Result<File> create_new(const std::filesystem::path& path);
  // Creates the file or empties the one that is there.
  static Result<File> overwrite(const std::filesystem::path& path);

  bool is_open() const { return handle_ != -1; }
  const std::filesystem::path& path() const { return path_; }

  // Up to `size` bytes at the current position; `got` 0 at the end. Interrupted reads are retried.
  std::error_code read(char* buffer, std::size_t size, std::size_t& got) const;
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Up to `size` bytes at `offset`, 0 past the end; the current position is then unspecified.
  std::error_code read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) const;
  Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size);
  // Every byte at the current position, repeating partial and interrupted writes.
  std::error_code write_all(std::string_view bytes);
  Status write_all(const void* data, std::size_t size);
  std::error_code size(std::uint64_t& out) const;
  Result<std::uint64_t> size();

  // Starts writing the data written so far to the disk without waiting for it, so that a later
  // `flush` has little left to wait for. Durability still comes only from `flush`. Best effort:
  // nothing on Windows, and a failure here shows again at the flush.
  void start_writeback();
  // Asks the system to start writing [offset, offset + length) to the disk now, and waits for
  // what was written well before it, so that little is left for the final flush and dirty
  // memory stays bounded. Failures are ignored: the flush still makes the data durable.
  void write_behind(std::uint64_t offset, std::uint64_t length);
  // Our data and the system's buffers to the disk.
  std::error_code flush() const;
  // A temporary file, still open, takes the place of `target`: it gets a normal file's mode or
  // attributes, then is renamed onto the target; after a failed rename it is made temporary again.
  // On Windows the rename has POSIX semantics where the system has them, and a target held open
  // is waited for (`retry_while_busy`).
  std::error_code replace(const std::filesystem::path& target) const;
  Status close();
  // Closes and deletes the file; failures are not reported.
  void remove();

 private:
  // `held`: the install code's sharing on Windows (see open_read).
  static std::error_code open_native(const std::filesystem::path& path, Mode mode, bool direct, bool held, File& out);
  static Result<File> open_held(const std::filesystem::path& path, Mode mode);
  // Closes the handle; the system's answer.
  std::error_code release();
  // Ordinary writes from here on.
  std::error_code stop_direct();
  // Starts write-back of [offset, offset + length) (length 0: to the end), without waiting.
  void begin_writeback(std::uint64_t offset, std::uint64_t length) const;
  // Waits until [offset, offset + length) is on the disk.
  void await_writeback(std::uint64_t offset, std::uint64_t length) const;

  // The file descriptor, or on Windows the HANDLE; -1 (INVALID_HANDLE_VALUE) when closed.
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
  std::uint64_t on_disk_ = 0;  // bytes known to have reached the disk through write_behind
  std::uint64_t position_ = 0;
  bool direct_ = false;
};

// The system's text for an error code, as failure texts show it: "{text} (os error {code})".
std::string error_text(const std::error_code& error);

// Renames `from` onto `to`, replacing what is there.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// A rename failed because another program holds the target open: worth waiting for.
bool rename_busy(const std::error_code& error);
// Calls `attempt` until it succeeds, fails for another reason than `rename_busy`, or the waits
// are spent: 100 ms, doubling, six times (6.3 s in all, long enough for a virus scanner's or
// another program's read to end). `wait` is called with each wait and the busy error, sleeps,
// and may end the retries early by answering false. The result is the last attempt's.
using BusyWait = std::function<bool(std::chrono::milliseconds, const std::error_code&)>;
std::error_code retry_while_busy(const std::function<std::error_code()>& attempt, const BusyWait& wait);
// A creation failed because the name is taken (the file exists, or the address is in use).
bool name_taken(const std::error_code& error);
// An open failed because nothing is at the path.
bool not_found(const std::error_code& error);

// The whole file; nothing when it does not exist.
std::error_code read_whole(const std::filesystem::path& path, std::optional<std::string>& out);
// A regular file reached without links, of at most `limit` bytes, read whole; nothing when it does
// not exist. `refused` says why another kind of file, or a larger one, was not read.
enum class DataRefusal { No, Link, NotRegular, TooLarge };
std::error_code read_regular(const std::filesystem::path& path, std::uint64_t limit, std::optional<std::string>& out,
                             DataRefusal& refused);

// A path's own attributes (links not followed), in the Windows bits. On Linux a symbolic link
// has REPARSE_POINT, and a link to a folder has DIRECTORY as well.
inline constexpr std::uint32_t DIRECTORY = 0x10;
inline constexpr std::uint32_t REPARSE_POINT = 0x400;
// What a file the launcher replaces or removes must never be.
inline constexpr std::uint32_t LINK_OR_FOLDER = DIRECTORY | REPARSE_POINT;
// None when nothing is at the path (also when a folder on the way is missing or is a file).
Result<std::optional<std::uint32_t>> own_attributes(const std::filesystem::path& path);

// What is at a path by its own attributes. Any reparse point is a link, also one that carries
// DIRECTORY (a directory junction, a mount point, a link to a folder): it is removed as a link and
// never entered, so nothing outside the folder it sits in is touched through it.
enum class Own : std::uint8_t { Nothing, Link, Folder, File };
Own own_kind(const std::optional<std::uint32_t>& attributes);
// The same for a path, links not followed; the system's error text when it can't be told.
Result<Own> own_kind(const std::filesystem::path& path);

// The attributes of what the path names once links are followed (DIRECTORY or 0 on Linux); none
// when nothing is there or it can't be told.
std::optional<std::uint32_t> followed_attributes(const std::filesystem::path& path);

// The final path with every link resolved, without the extended-length prefix where the plain
// form names the same file (callers take it apart into components and join them again, which
// the C++ library does not do with "\\?\" intact); none when the path, or a folder on the way,
// doesn't exist.
Result<std::optional<std::filesystem::path>> canonical(const std::filesystem::path& path);

// Paths and text. Every crossing goes through these two: the C++ library's narrow form on
// Windows (a path made from a std::string, or its string()) goes through the ANSI code page, so a
// non-ASCII letter ("C:\Users\Zoë") names another file.
// A path from UTF-8 text (records, registry values, settings, the environment): its bytes on
// Linux, UTF-16 on Windows, where what is no UTF-8 becomes U+FFFD.
std::filesystem::path from_utf8(std::string_view text);
// The path as UTF-8 text; what can't be decoded (unpaired UTF-16 surrogates, bytes that are no
// UTF-8) becomes U+FFFD.
std::string to_utf8(const std::filesystem::path& path);
// Whether the path decodes without replacement.
bool is_unicode(const std::filesystem::path& path);

// A native path text without its extended-length prefix: "\\?\C:\x" becomes "C:\x" and
// "\\?\UNC\server\share" becomes "\\server\share"; any other text stays as it is.
std::string without_extended_prefix(std::string_view native);
std::wstring without_extended_prefix(std::wstring_view native);
// The form of a Windows path that the file layer hands the system, so that a path of any length
// works without the long-paths policy: an absolute path gets the extended-length prefix ("C:\x"
// becomes "\\?\C:\x", "\\server\share\x" becomes "\\?\UNC\server\share\x"). The system takes a
// prefixed path as it stands, so "/" becomes "\" and "." and ".." segments are resolved first (".."
// never climbs above the drive or the share). Relative and drive-relative ("C:x") paths, device
// paths ("\\.\") and paths that carry a prefix already stay as they are.
std::string extended_form(std::string_view native);
std::wstring extended_form(std::wstring_view native);

// A new folder; one that exists already is an error.
Status create_folder(const std::filesystem::path& path);
// The folder and every missing ancestor; existing folders are fine.
Status create_folders(const std::filesystem::path& path);
Status remove_file(const std::filesystem::path& path);
// Only an empty folder is removed.
Status remove_empty_folder(const std::filesystem::path& path);
// What a folder holds, each as the folder's path joined with the name ("." and ".." left out). The
// C++ library's listing on Windows goes through the C runtime's MAX_PATH-bound folder calls.
Result<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder);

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
// The system's whole-file copy of `from` over whatever file is at `to`: CopyFileW on Windows,
// where the C++ library's copy_file takes any two files of one drive for the same file and
// refuses to overwrite; the C++ library's elsewhere. The error is the system's.
std::error_code copy_over(const std::filesystem::path& from, const std::filesystem::path& to);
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

// Writes `bytes` as the whole new content of `target`: into a new temporary file in the
// target's folder (created when missing), flushed to the disk, then renamed onto the target.
// Every failure leaves the target as it was and no temporary file behind. The temporary file is
// named "." + the target's name + ".tmp-" + the writer's process id + "-" + six random letters
// and digits; each write first removes the temporaries of its target whose writer no longer
// runs (a writer killed half-way leaves its file behind). A target another program holds open is
// waited for (`retry_while_busy`); on Windows the rename has POSIX semantics where the system
// has them, so a reader that shares deletion (a virus scanner, say) doesn't stop it at all.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The whole file; nothing when it does not exist; the system's error text when it can't be read.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// A file the program keeps for itself, read whole: opened without following a link at its end and
// without blocking (a pipe or a device answers at once), and refused unless it is a regular file of
// at most `limit` bytes. Nothing when it does not exist; the refusal or the system's error text
// otherwise.
Result<std::optional<std::string>> read_data_file(const std::filesystem::path& path, std::uint64_t limit);

// Appended to a data file's name for the copy kept of one that couldn't be used.
inline constexpr std::string_view DAMAGED_SUFFIX = ".damaged";
// Moves a data file that can't be used out of the way, to its name + ".damaged" (replacing an
// older one), so that the next save makes a new file and the old one can still be looked at; logs
// one warning naming the file, `why` and where it went. False when it couldn't be moved (also
// warned).
bool set_aside(const std::filesystem::path& path, std::string_view why, std::string_view log_target);
// read_data_file, and a file it refuses or can't read set aside: the text, or nothing.
std::optional<std::string> load_data_file(const std::filesystem::path& path, std::uint64_t limit,
                                          std::string_view log_target);

// The system's text for an error, as failure texts show it: "{text} (os error {code})".
std::string os_error(const std::error_code& error);
// The same for an errno value.
std::string os_error(int err);
// A path between double quotes, backslashes doubled, quotes and control characters escaped.
std::string quoted(const std::filesystem::path& path);

}  // namespace base::files
