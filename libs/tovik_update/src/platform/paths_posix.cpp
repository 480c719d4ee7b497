// The POSIX calls under atomic writes and whole-file reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "paths_os.hpp"

namespace tovik_update::paths::os {

namespace fs = std::filesystem;

namespace {

constexpr mode_t TEMPORARY_MODE = 0600;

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

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::error_code last_error() { return {errno, std::generic_category()}; }

TempFile::~TempFile() { close(); }

TempFile::TempFile(TempFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

std::error_code TempFile::create(const fs::path& path, TempFile& out) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, TEMPORARY_MODE);
  if (fd < 0) return last_error();
  out.close();
  out.handle_ = fd;
  out.path_ = path;
  return {};
}

std::error_code TempFile::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code TempFile::sync() const {
  if (::fsync(fd_of(handle_)) != 0) return last_error();
  return {};
}

std::error_code TempFile::replace(const fs::path& target) const {
  // The temporary file was private; it gets a normal file's mode before it takes the target's place.
  if (::fchmod(fd_of(handle_), normal_mode()) != 0) return last_error();
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    std::error_code ec = last_error();
    (void)::fchmod(fd_of(handle_), TEMPORARY_MODE);
    return ec;
  }
  return {};
}

void TempFile::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

void TempFile::remove() {
  close();
  if (!path_.empty()) ::unlink(path_.c_str());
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

std::error_code read_whole(const fs::path& path, std::optional<std::string>& out) {
  out.reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return last_error();
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::error_code ec = last_error();
      ::close(fd);
      return ec;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  out = std::move(text);
  return {};
}

}  // namespace tovik_update::paths::os
