/*
 * Opens a package and hashes it through one descriptor, which the handle owns and closes when
 * destroyed. Hashing therefore reads the opened file even if its path is later replaced.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "msi_hold_system.hpp"
#include "tovik_update/paths.hpp"

namespace zelvanor_launcher_native::install::msi_batch {

using base::fail;

Held::Handle::~Handle() {
  if (native >= 0) ::close(static_cast<int>(native));
}

Status system::open_shared_read(const std::filesystem::path& file, Held::Handle& handle) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(base::files::os_error(errno));
  handle.native = fd;
  return {};
}

Status system::hash_through(const Held::Handle& handle, tovik_update::sha256::Hasher& hasher) {
  const int fd = static_cast<int>(handle.native);
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset and leaves the descriptor's position alone, so every call hashes
    // from byte 0.
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    // A signal interrupted the read before any data arrived; retry at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(base::files::os_error(errno));
    if (n == 0) return {};
    hasher.update(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace zelvanor_launcher_native::install::msi_batch
