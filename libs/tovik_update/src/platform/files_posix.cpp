/*
 * Carries out the file primitives with Linux system calls and turns errno into the error text. A
 * File owns one descriptor in native_, with -1 for none, and moving or closing resets it so that
 * no descriptor is closed twice. Attributes are expressed in the DIRECTORY and REPARSE_POINT bits
 * that the shared tree functions test. flush() works on paths rather than open Files: it opens the
 * files again, then their folders.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "tovik_update/files.hpp"
#include "tovik_update/paths.hpp"

namespace tovik_update::files {

namespace fs = std::filesystem;
using paths::os_error;
using zelvanor_launcher_core::fail;

namespace {

// New files get 0666 less the umask, like any file a program creates.
constexpr mode_t NEW_FILE_MODE = 0666;

// What Windows reports as "file not found" or "path not found".
bool not_found(int err) { return err == ENOENT || err == ENOTDIR; }

// O_CLOEXEC keeps the descriptor from leaking into programs started later. The mode matters only
// when O_CREAT makes a new file.
Result<int> open_fd(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) return fail(os_error(errno));
  return fd;
}

Status sync_fd(int fd) {
  if (::fsync(fd) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

File::File(File&& other) noexcept : native_(other.native_) { other.native_ = -1; }

// The descriptor held so far is closed first, and an error from that is dropped; call close()
// beforehand where it matters.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

File::~File() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

bool File::is_open() const { return native_ >= 0; }

Result<File> File::open_read(const fs::path& path) {
  ZL_TRY(int fd, open_fd(path, O_RDONLY));
  return File(fd);
}

Result<File> File::create_new(const fs::path& path) {
  // O_EXCL makes the call fail with EEXIST when anything is at the path, even a dangling link.
  ZL_TRY(int fd, open_fd(path, O_WRONLY | O_CREAT | O_EXCL));
  return File(fd);
}

Result<File> File::overwrite(const fs::path& path) {
  ZL_TRY(int fd, open_fd(path, O_WRONLY | O_CREAT | O_TRUNC));
  return File(fd);
}

// May return fewer bytes than asked for; 0 means the end of the file. A read interrupted by a
// signal before it got any data is repeated.
Result<std::size_t> File::read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(native_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error(errno));
  }
}

Result<std::size_t> File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  // Such an offset doesn't fit a signed off_t and would turn negative; no file reaches that far,
  // so it reads as the end.
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return std::size_t{0};
  for (;;) {
    // pread leaves the file position alone, so calls to read() carry on where they were.
    ssize_t n = ::pread(static_cast<int>(native_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error(errno));
  }
}

Status File::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(native_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    // write may take less than it was given: if 60 of 100 bytes went out, the next round starts at
    // byte 60 with 40 left.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> File::size() {
  struct stat st {};
  if (::fstat(static_cast<int>(native_), &st) != 0) return fail(os_error(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

void File::start_writeback() {
  // Offset 0 with length 0 means the whole file. This starts the writing without making the data
  // durable, so the result is ignored and flush() is still needed.
  if (native_ >= 0) (void)::sync_file_range(static_cast<int>(native_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status File::close() {
  const int fd = static_cast<int>(native_);
  // Cleared before the close, so that the destructor doesn't close the same number again after a
  // failure.
  native_ = -1;
  // The descriptor is gone after close() whatever it answers, so an EINTR is not retried.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(os_error(errno));
  return {};
}

// Looks at the path itself, not at what a link leads to. Nothing there is a success with an empty
// optional; other failures are errors.
Result<std::optional<std::uint32_t>> own_attributes(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (not_found(errno)) return std::optional<std::uint32_t>{};
    return fail(os_error(errno));
  }
  if (S_ISDIR(st.st_mode)) return std::optional<std::uint32_t>(DIRECTORY);
  if (!S_ISLNK(st.st_mode)) return std::optional<std::uint32_t>(0);
  // A link to a folder is what Windows calls a directory junction or directory symbolic link.
  struct stat target {};
  // A dangling link fails here and counts as a link to a file, with REPARSE_POINT alone.
  const bool to_folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  return std::optional<std::uint32_t>(REPARSE_POINT | (to_folder ? DIRECTORY : 0));
}

// Follows links, and gives nothing for any failure, so a dangling link or a denied lookup looks
// the same as a missing path.
std::optional<std::uint32_t> followed_attributes(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode) ? DIRECTORY : 0;
}

Result<std::optional<fs::path>> canonical(const fs::path& path) {
  // With a null buffer realpath allocates the result, which has to be freed once it is copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    if (not_found(errno)) return std::optional<fs::path>{};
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

// True when moved, false when this kind of move isn't possible here and nothing was changed. An
// existing target is an error, because RENAME_NOREPLACE answers EEXIST.
Result<bool> move_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  // Another file system, or one (or a kernel) that can't refuse to replace.
  if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return false;
  return fail(os_error(err));
}

Status copy_link(const fs::path& link, const fs::path& to) {
  std::string target(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return fail(os_error(errno));
    // readlink cuts a long target short without an error, so a full buffer may hold just a part. A
    // target of exactly PATH_MAX bytes is read again with twice the room.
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

Status remove_empty_folder(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return fail(os_error(errno));
  return {};
}

Status flush(const std::vector<fs::path>& paths) {
  // The files' data, then the folders that name them, so that after a power cut every listed
  // file is there with its whole content.
  std::set<fs::path> folders;
  // A set, so that a folder holding several of the files is synced once.
  for (const fs::path& path : paths) {
    ZL_TRY(int fd, open_fd(path, O_RDONLY));
    Status synced = sync_fd(fd);
    ::close(fd);
    // Checked after the close, so that a failed sync doesn't leak the descriptor.
    ZL_CHECK(synced);
    // A bare file name has an empty parent, which can't be opened; "." stands for the current
    // folder.
    folders.insert(path.parent_path().empty() ? fs::path(".") : path.parent_path());
  }
  for (const fs::path& folder : folders) {
    ZL_TRY(int fd, open_fd(folder, O_RDONLY | O_DIRECTORY));
    Status synced = sync_fd(fd);
    ::close(fd);
    ZL_CHECK(synced);
  }
  return {};
}

}  // namespace tovik_update::files
