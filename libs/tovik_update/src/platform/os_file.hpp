#pragma once
// The file calls of the platform layer, one member per system (os_file_posix.cpp,
// os_file_win32.cpp): atomic writes, whole-file reads and downloads go through them. Failures
// are the system's own error codes (errno, or GetLastError); callers turn them into texts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tovik_update::os {

class File {
 public:
  enum class Mode {
    Read,       // an existing file, from its start
    Append,     // an existing file for writing, not created, positioned at its end
    Create,     // created, or emptied when it exists, for writing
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
  static std::error_code open(const std::filesystem::path& path, Mode mode, File& out, bool direct = false);
  // The alignment of direct writes: of the position, the length and the memory.
  static constexpr std::size_t ALIGN = 4096;
  // An existing file for reading, opened without following a link at the end of `path` and
  // without blocking on a pipe or device. Anything but a regular file is closed again and named
  // in `refused`; `size` is the file's size when it was opened.
  enum class Refused { No, Link, NotRegular };
  static std::error_code open_regular(const std::filesystem::path& path, File& out, Refused& refused,
                                      std::uint64_t& size);
  bool is_open() const { return handle_ != -1; }
  const std::filesystem::path& path() const { return path_; }

  // Up to `size` bytes; `got` 0 at the end.
  std::error_code read(char* buffer, std::size_t size, std::size_t& got) const;
  // Every byte at the current position, repeating partial writes.
  std::error_code write_all(std::string_view bytes);
  // Asks the system to start writing [offset, offset + length) to the disk now, and waits for
  // what was written well before it, so that little is left for the final flush and dirty
  // memory stays bounded. Failures are ignored: the flush still makes the data durable.
  void write_behind(std::uint64_t offset, std::uint64_t length);
  // Our data and the system's buffers to the disk.
  std::error_code flush() const;
  // A temporary file, still open, takes the place of `target`: it gets a normal file's mode or
  // attributes, then is renamed onto the target; after a failed rename it is made temporary again.
  std::error_code replace(const std::filesystem::path& target) const;
  void close();
  // Closes and deletes the file; failures are not reported.
  void remove();

 private:
  // Ordinary writes from here on.
  std::error_code stop_direct();

  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
  std::uint64_t on_disk_ = 0;  // bytes known to have reached the disk through write_behind
  std::uint64_t position_ = 0;
  bool direct_ = false;
};

// Renames `from` onto `to`, replacing what is there.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// A rename failed because another program holds the target open: worth waiting for.
bool rename_busy(const std::error_code& error);
// A creation failed because the name is taken (the file exists, or the address is in use).
bool name_taken(const std::error_code& error);
// An open failed because nothing is at the path.
bool not_found(const std::error_code& error);

std::uint32_t own_process_id();
// False only when no process with this id runs; a process we may not look at counts as running.
bool process_running(std::uint32_t id);

// The whole file; nothing when it does not exist.
std::error_code read_whole(const std::filesystem::path& path, std::optional<std::string>& out);

// A regular file reached without links, of at most `limit` bytes, read whole; nothing when it does
// not exist. `refused` says why another kind of file, or a larger one, was not read.
enum class DataRefusal { No, Link, NotRegular, TooLarge };
std::error_code read_regular(const std::filesystem::path& path, std::uint64_t limit, std::optional<std::string>& out,
                             DataRefusal& refused);

}  // namespace tovik_update::os
