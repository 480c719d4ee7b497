// The file calls under downloads on POSIX systems; on Linux the data reaches the disk as it
// arrives (sync_file_range), so the flush before the rename is short.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "download_os.hpp"

namespace tovik_update::http::os {

namespace fs = std::filesystem;

namespace {

// Written data that may wait for the disk before write_behind waits for it.
constexpr std::uint64_t WRITE_BEHIND_WINDOW = 8u << 20;

// Reads errno, so it has to run straight after the failed call, before anything else can overwrite
// the value.
std::error_code last_error() { return {errno, std::generic_category()}; }
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File::~File() { close(); }

// The source gives up its handle, so its destructor doesn't close the descriptor this object now
// owns.
File::File(File&& other) noexcept : handle_(other.handle_), on_disk_(other.on_disk_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this check, assigning a file to itself would close its own descriptor.
  if (this != &other) {
    close();
    handle_ = other.handle_;
    on_disk_ = other.on_disk_;
    other.handle_ = -1;
  }
  return *this;
}

std::error_code File::open(const fs::path& path, Mode mode, File& out) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Append: flags |= O_WRONLY; break;
    case Mode::Create: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return last_error();
  off_t end = 0;
  // Append doesn't use O_APPEND: the position is set once, and lseek's result is also the file's
  // length. For Read and Create, `end` stays 0.
  if (mode == Mode::Append && (end = ::lseek(fd, 0, SEEK_END)) < 0) {
    // Taken before the close, which may change errno.
    std::error_code ec = last_error();
    ::close(fd);
    return ec;
  }
  // Reached only when the new descriptor is ready, so a failed open leaves whatever `out` held
  // untouched.
  out.close();
  out.handle_ = fd;
  out.on_disk_ = static_cast<std::uint64_t>(end);
  return {};
}

std::error_code File::read(char* buffer, std::size_t size, std::size_t& got) const {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer, size);
    // A signal came before any data was read, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    got = static_cast<std::size_t>(n);
    return {};
  }
}

std::error_code File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // The system may take fewer bytes than asked; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void File::write_behind(std::uint64_t offset, std::uint64_t length) {
  const int fd = fd_of(handle_);
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
  // Returning here also keeps the subtractions below from wrapping. With on_disk_ at 0 and offset
  // at 20 MiB, `upto` is 12 MiB: the call waits for the first 12 MiB and leaves the last 8 MiB
  // before offset in flight.
  if (offset < on_disk_ + WRITE_BEHIND_WINDOW) return;
  const std::uint64_t upto = offset - WRITE_BEHIND_WINDOW;
  (void)::sync_file_range(fd, static_cast<off_t>(on_disk_), static_cast<off_t>(upto - on_disk_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  on_disk_ = upto;
}

std::error_code File::flush() const {
  if (::fsync(fd_of(handle_)) != 0) return last_error();
  return {};
}

void File::close() {
  if (handle_ != -1) ::close(fd_of(handle_));
  // Makes a second close, or the destructor after a close, do nothing.
  handle_ = -1;
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

// What Linux reports where Windows says "in use" (32) or "access denied" (5).
bool rename_busy(const std::error_code& ec) {
  return ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy ||
         ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

}  // namespace tovik_update::http::os
