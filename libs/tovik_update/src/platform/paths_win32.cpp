// The Windows calls under atomic writes and whole-file reads.
#include <windows.h>

#include <limits>

#include "paths_os.hpp"

namespace tovik_update::paths::os {

namespace fs = std::filesystem;

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// Sets the file's attributes through its handle; the times stay as they are.
bool set_attributes(HANDLE file, DWORD attributes) {
  // Times left at zero are not changed by this call, so only the attributes are set.
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

}  // namespace

std::error_code last_error() { return error_of(::GetLastError()); }

TempFile::~TempFile() { close(); }

TempFile::TempFile(TempFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Leaves the moved-from object without a handle, so its destructor doesn't close the one that
  // now belongs here.
  other.handle_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this test a self-move would close the handle and then lose it.
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

// A taken name fails through CREATE_NEW, and name_taken recognizes that error. `out` gives up its
// earlier file only after the new one is open. Sharing for deletion is what lets replace rename
// the file under its open handle.
std::error_code TempFile::create(const fs::path& path, TempFile& out) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  out.close();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  out.path_ = path;
  return {};
}

std::error_code TempFile::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // The count is a 32-bit DWORD: 5 GiB cast directly would wrap to 1 GiB, and 4 GiB to 0, which
    // would never finish. Capped, 5 GiB goes out in 1 GiB requests.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &wrote, nullptr)) return last_error();
    bytes.remove_prefix(wrote);
  }
  return {};
}

std::error_code TempFile::sync() const {
  if (!::FlushFileBuffers(handle_of(handle_))) return last_error();
  return {};
}

// Works on the open handle and on `path_`, which still names the temporary file afterwards. If the
// first step fails nothing has moved.
std::error_code TempFile::replace(const fs::path& target) const {
  if (!set_attributes(handle_of(handle_), FILE_ATTRIBUTE_NORMAL)) return last_error();
  if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Saved before set_attributes, whose own system call could replace the error of the failed
    // move.
    std::error_code ec = last_error();
    (void)set_attributes(handle_of(handle_), FILE_ATTRIBUTE_TEMPORARY);
    return ec;
  }
  return {};
}

void TempFile::close() {
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
  handle_ = -1;
}

void TempFile::remove() {
  // The handle goes first, because Windows may keep a deleted file's name occupied until its last
  // handle closes.
  close();
  if (!path_.empty()) (void)::DeleteFileW(path_.c_str());
}

bool name_taken(const std::error_code& error) {
  // The numbers are Windows codes and mean this only in the system category.
  return error.category() == std::system_category() &&
         (error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_ALREADY_EXISTS);
}

std::uint32_t own_process_id() { return ::GetCurrentProcessId(); }

bool process_running(std::uint32_t id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // Only an id that belongs to no process gives this code; being denied access proves that there
  // is one.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  // An ended process stays open to queries while a handle to it exists, hence the look at its exit
  // code.
  const bool running = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

std::error_code read_whole(const fs::path& path, std::optional<std::string>& out) {
  // Cleared first, so a missing file and a failed read both leave `out` empty; the returned code
  // tells them apart.
  out.reset();
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A missing folder counts as a missing file. An existing file of no bytes is different: it
    // yields an empty string.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return error_of(code);
  }
  std::string text;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      std::error_code ec = last_error();
      ::CloseHandle(h);
      return ec;
    }
    // ReadFile reports the end of a file as success with no bytes.
    if (got == 0) break;
    text.append(buf, got);
  }
  ::CloseHandle(h);
  // Set only after the last read, so a caller never sees part of a file.
  out = std::move(text);
  return {};
}

}  // namespace tovik_update::paths::os
