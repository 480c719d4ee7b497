#pragma once
// The file calls under downloads, one member per system (download_posix.cpp,
// download_win32.cpp). Failures are the system's own error codes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tovik_update::http::os {

class File {
 public:
  enum class Mode {
    Read,    // an existing file, from its start
    Append,  // an existing file for writing, not created, positioned at its end
    Create,  // created, or emptied when it exists, for writing
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static std::error_code open(const std::filesystem::path& path, Mode mode, File& out);
  bool is_open() const { return handle_ != -1; }
  // Up to `size` bytes; `got` 0 at the end.
  std::error_code read(char* buffer, std::size_t size, std::size_t& got) const;
  // Every byte, at the current position.
  std::error_code write_all(std::string_view bytes) const;
  // Asks the system to start writing [offset, offset + length) to the disk now, and waits for
  // the data written well before it, so that little is left for the final flush and dirty
  // memory stays bounded. Failures are ignored: the final flush still makes the data durable.
  void write_behind(std::uint64_t offset, std::uint64_t length);
  // Our data and the system's buffers to the disk.
  std::error_code flush() const;
  void close();

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t on_disk_ = 0;  // bytes known to have reached the disk by write_behind
};

// Renames `from` onto `to`, replacing what is there.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The failure of a rename onto a file that another program holds open: worth waiting for.
bool rename_busy(const std::error_code& error);

}  // namespace tovik_update::http::os
