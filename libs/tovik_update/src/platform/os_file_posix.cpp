// The file calls on POSIX systems. On Linux a long write reaches the disk as it arrives, around
// the page cache (O_DIRECT) or with write-back started at once (sync_file_range), so the flush
// at the end is short.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "os_file.hpp"

namespace tovik_update::os {

namespace fs = std::filesystem;

namespace {

constexpr mode_t TEMPORARY_MODE = 0600;
// Written data that may wait for the disk before write_behind waits for it.
constexpr std::uint64_t WRITE_BEHIND_WINDOW = 8u << 20;
// The most one write call takes. Much larger writes make Linux fill the page cache with large
// folios, which costs several times the CPU when memory is fragmented.
constexpr std::size_t WRITE_PIECE = 256u << 10;

std::error_code last_error() { return {errno, std::generic_category()}; }
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// The mode a normally created file gets: 0666 less the umask. Read from /proc because umask(2)
// can only be read by changing it, which would race with other threads creating files.
mode_t normal_mode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned v = 0;
        if (std::sscanf(line, "Umask: %o", &v) == 1) {
          mask = static_cast<mode_t>(v);
          break;
        }
      }
      std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

int open_flags(File::Mode mode) {
  switch (mode) {
    case File::Mode::Read: return O_RDONLY;
    case File::Mode::Append: return O_WRONLY;
    case File::Mode::Create: return O_WRONLY | O_CREAT | O_TRUNC;
    case File::Mode::Temporary: return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

std::error_code File::open(const fs::path& path, Mode mode, File& out, bool direct) {
  const mode_t created = mode == Mode::Temporary ? TEMPORARY_MODE : 0666;
  const bool wants_direct = direct && (mode == Mode::Create || mode == Mode::Append);
  int fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC | (wants_direct ? O_DIRECT : 0), created);
  // A file system that can't write around the cache writes through it.
  if (fd < 0 && wants_direct && errno == EINVAL) fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, created);
  if (fd < 0) return last_error();
  off_t end = 0;
  if (mode == Mode::Append && (end = ::lseek(fd, 0, SEEK_END)) < 0) {
    std::error_code ec = last_error();
    ::close(fd);
    return ec;
  }
  out.close();
  out.handle_ = fd;
  out.path_ = path;
  out.on_disk_ = static_cast<std::uint64_t>(end);
  out.position_ = static_cast<std::uint64_t>(end);
  out.direct_ = wants_direct && (::fcntl(fd, F_GETFL) & O_DIRECT) != 0;
  return {};
}

std::error_code File::open_regular(const fs::path& path, File& out, Refused& refused, std::uint64_t& size) {
  refused = Refused::No;
  size = 0;
  // O_NONBLOCK: opening a pipe with no writer, or a device, must not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const std::error_code ec = last_error();
    struct stat st {};
    if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      refused = Refused::Link;
      return {};
    }
    return ec;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::error_code ec = last_error();
    ::close(fd);
    return ec;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    refused = Refused::NotRegular;
    return {};
  }
  out.close();
  out.handle_ = fd;
  out.path_ = path;
  out.on_disk_ = 0;
  out.position_ = 0;
  out.direct_ = false;
  size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

std::error_code File::read(char* buffer, std::size_t size, std::size_t& got) const {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    got = static_cast<std::size_t>(n);
    return {};
  }
}

std::error_code File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // A direct write waits for the disk, so it takes all it can; a cached one is cut in pieces.
    std::size_t want = direct_ ? bytes.size() : std::min(bytes.size(), WRITE_PIECE);
    if (direct_) {
      const bool aligned = position_ % ALIGN == 0 && reinterpret_cast<std::uintptr_t>(bytes.data()) % ALIGN == 0;
      want -= want % ALIGN;
      // The end of the file, or a write from elsewhere: ordinary writes from here on.
      if (!aligned || want == 0) {
        if (auto ec = stop_direct()) return ec;
        continue;
      }
    }
    ssize_t n = ::write(fd_of(handle_), bytes.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A device that wants another alignment after all: through the cache, then.
      if (errno == EINVAL && direct_) {
        if (auto ec = stop_direct()) return ec;
        continue;
      }
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    position_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::error_code File::stop_direct() {
  const int flags = ::fcntl(fd_of(handle_), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(handle_), F_SETFL, flags & ~O_DIRECT) != 0) return last_error();
  direct_ = false;
  return {};
}

void File::write_behind(std::uint64_t offset, std::uint64_t length) {
  if (direct_) return;  // gone to the disk already
  const int fd = fd_of(handle_);
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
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

std::error_code File::replace(const fs::path& target) const {
  // The temporary file was private; it gets a normal file's mode before it takes the target's place.
  if (::fchmod(fd_of(handle_), normal_mode()) != 0) return last_error();
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    std::error_code ec = last_error();
    (void)::fchmod(fd_of(handle_), TEMPORARY_MODE);
    return ec;
  }
  return {};
}

void File::close() {
  if (handle_ != -1) ::close(fd_of(handle_));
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

bool name_taken(const std::error_code& error) {
  return error == std::errc::file_exists || error == std::errc::address_in_use;
}

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_running(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // Signal 0 only asks whether the process exists; EPERM means it does, under another account.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool not_found(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

}  // namespace tovik_update::os
