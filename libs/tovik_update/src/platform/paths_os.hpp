#pragma once
// The system calls under `write_atomic` and `read_file`, one member per system
// (paths_posix.cpp, paths_win32.cpp). Failures are the system's own error codes; the shared
// code turns them into texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tovik_update::paths::os {

// A temporary file that is open for reading and writing; closed, not removed, when it goes.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates `path` only when nothing exists under that name, private to the user (POSIX mode
  // 0600; FILE_ATTRIBUTE_TEMPORARY, shared for reading, writing and deleting, on Windows).
  static std::error_code create(const std::filesystem::path& path, TempFile& out);

  const std::filesystem::path& path() const { return path_; }
  // Every byte, repeating partial writes.
  std::error_code write_all(std::string_view bytes) const;
  // Flushes the file to the disk.
  std::error_code sync() const;
  // With the file still open: gives it a normal file's mode or attributes, then renames it
  // onto `target`, replacing what is there; after a failed rename the temporary mode or
  // attribute is set again.
  std::error_code replace(const std::filesystem::path& target) const;
  void close();
  // Closes and deletes the file; failures are not reported.
  void remove();

 private:
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

// The creation failed because the name is taken (the file exists, or the address is in use).
bool name_taken(const std::error_code& error);

// The id of this process.
std::uint32_t own_process_id();
// False only when no process with this id runs; a process we may not look at counts as running.
bool process_running(std::uint32_t id);

// The whole file; nothing when it does not exist.
std::error_code read_whole(const std::filesystem::path& path, std::optional<std::string>& out);

// The error code of a failed call of the C library or the system, as `errno` or
// GetLastError leave it.
std::error_code last_error();

}  // namespace tovik_update::paths::os
