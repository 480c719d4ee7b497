// What the file handle does the same way on every system.
#include "os_file.hpp"

#include <algorithm>
#include <utility>

namespace tovik_update::os {

File::~File() { close(); }

// The source is left with handle -1, so its destructor has nothing to close.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      on_disk_(other.on_disk_),
      position_(other.position_),
      direct_(other.direct_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its handle is overwritten, or the handle would leak.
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
  // A file that is already gone or can't be deleted is passed over.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

// A missing file is a success with `out` empty. `out` is filled after the last read, so an error
// midway leaves no partial text.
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

// Without an error, `out` empty and `refused` No together mean that the file doesn't exist.
std::error_code read_regular(const std::filesystem::path& path, std::uint64_t limit, std::optional<std::string>& out,
                             DataRefusal& refused) {
  out.reset();
  refused = DataRefusal::No;
  File file;
  File::Refused kind = File::Refused::No;
  std::uint64_t size = 0;
  if (auto ec = File::open_regular(path, file, kind, size)) return not_found(ec) ? std::error_code() : ec;
  if (kind != File::Refused::No) {
    refused = kind == File::Refused::Link ? DataRefusal::Link : DataRefusal::NotRegular;
    return {};
  }
  // Tested before the buffer is allocated, so a huge file costs no memory.
  if (size > limit) {
    refused = DataRefusal::TooLarge;
    return {};
  }
  // Read to one byte past the limit: a file that grew since it was opened is refused too.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t at = 0;
  for (;;) {
    if (at == text.size()) {
      if (text.size() > limit) {
        refused = DataRefusal::TooLarge;
        return {};
      }
      // With a limit of 100 and a size of 10, a growing file gets buffers of 11, 22, 44, 88 and
      // 101 bytes; filling the last one means TooLarge.
      text.resize(std::min<std::uint64_t>(limit + 1, text.size() * 2));
    }
    std::size_t got = 0;
    if (auto ec = file.read(text.data() + at, text.size() - at, got)) return ec;
    if (got == 0) break;
    at += got;
  }
  // Drops the unused tail, also when the file shrank after it was opened.
  text.resize(at);
  out = std::move(text);
  return {};
}

}  // namespace tovik_update::os
