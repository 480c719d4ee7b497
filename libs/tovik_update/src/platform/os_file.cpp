// What the file handle does the same way on every system.
#include "os_file.hpp"

#include <utility>

namespace tovik_update::os {

File::~File() { close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      on_disk_(other.on_disk_),
      position_(other.position_),
      direct_(other.direct_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    on_disk_ = other.on_disk_;
    position_ = other.position_;
    direct_ = other.direct_;
  }
  return *this;
}

void File::remove() {
  close();
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::error_code read_whole(const std::filesystem::path& path, std::optional<std::string>& out) {
  out.reset();
  File file;
  if (auto ec = File::open(path, File::Mode::Read, file)) return not_found(ec) ? std::error_code() : ec;
  std::string text;
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (auto ec = file.read(buf, sizeof buf, got)) return ec;
    if (got == 0) break;
    text.append(buf, got);
  }
  out = std::move(text);
  return {};
}

}  // namespace tovik_update::os
