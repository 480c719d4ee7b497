// The file calls on POSIX systems. On Linux a long write reaches the disk as it arrives, around
// the page cache (O_DIRECT) or with write-back started at once (sync_file_range), so the flush
// at the end is short.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "base/files.hpp"

namespace base::files {

namespace fs = std::filesystem;
using base::fail;

namespace {

// New files get 0666 less the umask, like any file a program creates.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t TEMPORARY_MODE = 0600;
// The most one write call takes. Much larger writes make Linux fill the page cache with large
// folios, which costs several times the CPU when memory is fragmented.
constexpr std::size_t WRITE_PIECE = 256u << 10;

std::error_code last_error() { return {errno, std::generic_category()}; }
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// What Windows reports as "file not found" or "path not found".
bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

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
    case File::Mode::CreateNew: return O_WRONLY | O_CREAT | O_EXCL;
    case File::Mode::Temporary: return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

std::string error_text(const std::error_code& error) { return os_error(error); }

// `held` asks nothing of POSIX, where open files are never locked against others.
std::error_code File::open_native(const fs::path& path, Mode mode, bool direct, bool, File& out) {
  const mode_t created = mode == Mode::Temporary ? TEMPORARY_MODE : NEW_FILE_MODE;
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
  (void)out.release();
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
  (void)out.release();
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

std::error_code File::read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) const {
  got = 0;
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {};
  for (;;) {
    ssize_t n = ::pread(fd_of(handle_), buffer, size, static_cast<off_t>(offset));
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

std::error_code File::size(std::uint64_t& out) const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return last_error();
  out = static_cast<std::uint64_t>(st.st_size);
  return {};
}

std::error_code File::stop_direct() {
  const int flags = ::fcntl(fd_of(handle_), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(handle_), F_SETFL, flags & ~O_DIRECT) != 0) return last_error();
  direct_ = false;
  return {};
}

void File::begin_writeback(std::uint64_t offset, std::uint64_t length) const {
  (void)::sync_file_range(fd_of(handle_), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

void File::await_writeback(std::uint64_t offset, std::uint64_t length) const {
  (void)::sync_file_range(fd_of(handle_), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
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

std::error_code File::release() {
  const int fd = fd_of(std::exchange(handle_, -1));
  // The descriptor is gone after close() whatever it answers, so an EINTR is not retried.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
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

bool not_found(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

Result<std::optional<std::uint32_t>> own_attributes(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (missing(errno)) return std::optional<std::uint32_t>{};
    return fail(os_error(errno));
  }
  if (S_ISDIR(st.st_mode)) return std::optional<std::uint32_t>(DIRECTORY);
  if (!S_ISLNK(st.st_mode)) return std::optional<std::uint32_t>(0);
  // A link to a folder is what Windows calls a directory junction or directory symbolic link.
  struct stat target {};
  const bool to_folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  return std::optional<std::uint32_t>(REPARSE_POINT | (to_folder ? DIRECTORY : 0));
}

std::optional<std::uint32_t> followed_attributes(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode) ? DIRECTORY : 0;
}

Result<std::optional<fs::path>> canonical(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    if (missing(errno)) return std::optional<fs::path>{};
    return fail(os_error(errno));
  }
  fs::path out(resolved);
  ::free(resolved);
  return std::optional<fs::path>(std::move(out));
}

Status create_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return fail(os_error(errno));
  return {};
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(os_error(errno));
  return {};
}

Result<bool> move_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  // Another file system, or one (or a kernel) that can't refuse to replace.
  if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return false;
  return fail(os_error(err));
}

std::error_code copy_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return ec;
}

Status copy_link(const fs::path& link, const fs::path& to) {
  std::string target(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return fail(os_error(errno));
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (::symlink(target.c_str(), to.c_str()) != 0) return fail(os_error(errno));
  return {};
}

Status remove_link(const fs::path& path) { return remove_file(path); }

Result<std::vector<fs::path>> folder_entries(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return fail(os_error(ec));
  return entries;
}

Status remove_empty_folder(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return fail(os_error(errno));
  return {};
}

Status flush(const std::vector<fs::path>& paths) {
  // The files' data, then the folders that name them, so that after a power cut every listed
  // file is there with its whole content.
  std::set<fs::path> folders;
  auto sync = [](const fs::path& path) -> Status {
    File file;
    if (auto ec = File::open(path, File::Mode::Read, file)) return fail(os_error(ec));
    if (auto ec = file.flush()) return fail(os_error(ec));
    return {};
  };
  for (const fs::path& path : paths) {
    ZL_CHECK(sync(path));
    folders.insert(path.parent_path().empty() ? fs::path(".") : path.parent_path());
  }
  for (const fs::path& folder : folders) ZL_CHECK(sync(folder));
  return {};
}

}  // namespace base::files
