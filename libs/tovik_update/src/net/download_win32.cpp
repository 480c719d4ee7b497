// The file calls under downloads on Windows. The system's lazy writer already writes data
// behind, so write_behind has nothing to add; FlushFileBuffers makes it durable at the end.
#include <windows.h>

#include <algorithm>

#include "download_os.hpp"

namespace tovik_update::http::os {

namespace fs = std::filesystem;

namespace {

// Keeps the raw Windows code in system_category, the category rename_busy tests for. Call it
// before any other system call replaces the code.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }
HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept : handle_(other.handle_), on_disk_(other.on_disk_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old handle is closed before it is overwritten, or it would leak.
    close();
    handle_ = other.handle_;
    on_disk_ = other.on_disk_;
    other.handle_ = -1;
  }
  return *this;
}

std::error_code File::open(const fs::path& path, Mode mode, File& out) {
  const DWORD access = mode == Mode::Read ? GENERIC_READ : GENERIC_WRITE;
  const DWORD disposition = mode == Mode::Create ? CREATE_ALWAYS : OPEN_EXISTING;
  // While the file is open, others may read, rename or delete it, but can't open it for writing.
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // INVALID_HANDLE_VALUE is -1 as a pointer, the same value handle_ uses for "not open".
  if (h == INVALID_HANDLE_VALUE) return last_error();
  LARGE_INTEGER end{};
  if (mode == Mode::Append && !::SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) {
    std::error_code ec = last_error();
    ::CloseHandle(h);
    return ec;
  }
  // From here nothing can fail, so `out` loses its old file only to a working new one.
  out.close();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  out.on_disk_ = static_cast<std::uint64_t>(end.QuadPart);
  return {};
}

std::error_code File::read(char* buffer, std::size_t size, std::size_t& got) const {
  DWORD n = 0;
  // ReadFile takes a 32-bit count. Without the 1 GiB cap, a size of exactly 4 GiB would be cut to
  // 0 and the empty read would look like the end of the file.
  if (!::ReadFile(handle_of(handle_), buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr))
    return last_error();
  got = n;
  return {};
}

std::error_code File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    // Same 32-bit limit: 3 GiB goes out in at least three rounds.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &wrote, nullptr)) return last_error();
    bytes.remove_prefix(wrote);
  }
  return {};
}

void File::write_behind(std::uint64_t, std::uint64_t) {}

std::error_code File::flush() const {
  if (!::FlushFileBuffers(handle_of(handle_))) return last_error();
  return {};
}

void File::close() {
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
  handle_ = -1;
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a copy.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
  return {};
}

// "The file is in use by another process" and "access denied".
bool rename_busy(const std::error_code& ec) {
  // The numbers mean something only within their category: 5 is "access denied" here but an I/O
  // error as an errno value.
  return ec.category() == std::system_category() &&
         (ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_ACCESS_DENIED);
}

}  // namespace tovik_update::http::os
