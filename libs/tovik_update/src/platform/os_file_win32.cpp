// The file calls on Windows. The system's lazy writer already writes data behind, so
// write_behind has nothing to add and direct files write through the cache like the others;
// FlushFileBuffers makes data durable at the end.
#include <windows.h>

#include <algorithm>

#include "os_file.hpp"

namespace tovik_update::os {

namespace fs = std::filesystem;

namespace {

// Windows codes go under the system category, and rename_busy, name_taken and not_found check that
// category before they compare the number.
std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error() { return error_of(::GetLastError()); }
HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Sets the file's attributes through its handle; the times stay as they are.
bool set_attributes(HANDLE file, DWORD attributes) {
  // A zero in the time fields of FILE_BASIC_INFO tells Windows to leave that time alone, so the
  // empty initializer is what keeps the times.
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// The CreateFileW arguments that depend on the mode; form_of fills them and File::open passes them
// on.
struct OpenForm {
  DWORD access;
  DWORD share;
  DWORD disposition;
  DWORD attributes;
};

// Append and Create leave out FILE_SHARE_WRITE, so no second writer can open the file while this
// handle lives. FILE_SHARE_DELETE is in each form and lets the file be renamed while it is open,
// which replace relies on for a temporary file.
OpenForm form_of(File::Mode mode) {
  constexpr DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch (mode) {
    case File::Mode::Read: return {GENERIC_READ, all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN};
    case File::Mode::Append: return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case File::Mode::Create: return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL};
    // CREATE_NEW fails when the name exists, with an error that name_taken recognizes.
    case File::Mode::Temporary: return {GENERIC_READ | GENERIC_WRITE, all, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY};
  }
  return {GENERIC_READ, all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
}

}  // namespace

// Makes `out` the owner of a new handle. Until the open and the seek have both succeeded `out` is
// untouched, so after a failure it still holds its earlier file.
std::error_code File::open(const fs::path& path, Mode mode, File& out, bool) {
  const OpenForm f = form_of(mode);
  HANDLE h = ::CreateFileW(path.c_str(), f.access, f.share, nullptr, f.disposition, f.attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  LARGE_INTEGER end{};
  if (mode == Mode::Append && !::SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) {
    // Taken before CloseHandle, which may overwrite the thread's last error.
    std::error_code ec = last_error();
    ::CloseHandle(h);
    return ec;
  }
  out.close();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  out.path_ = path;
  // For Append this is the file's length, as the seek reported it; in the other modes `end` is
  // still 0.
  out.on_disk_ = static_cast<std::uint64_t>(end.QuadPart);
  out.position_ = out.on_disk_;
  return {};
}

// There are two ways not to get a file: an error code when a system call failed, or no error with
// `refused` set when something other than a regular file was found. Callers must look at both;
// `out` changes in neither case.
std::error_code File::open_regular(const fs::path& path, File& out, Refused& refused, std::uint64_t& size) {
  refused = Refused::No;
  size = 0;
  // The reparse point itself, not what it points to; folders open too, to be refused below.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    const std::error_code ec = last_error();
    ::CloseHandle(h);
    return ec;
  }
  // The link test comes first because a junction or a folder link carries the directory attribute
  // too, and it should be reported as Link.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = Refused::Link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(h) != FILE_TYPE_DISK) {
    refused = Refused::NotRegular;
  }
  if (refused != Refused::No) {
    ::CloseHandle(h);
    return {};
  }
  out.close();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  out.path_ = path;
  out.on_disk_ = 0;
  out.position_ = 0;
  // Windows gives the size in two 32-bit halves: high 1 and low 5 make 4294967301. The cast must
  // come before the shift, or the high half would be lost.
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return {};
}

// One call may return less than asked for, and takes 1 GiB at most because ReadFile counts in a
// DWORD. At the end of the file it succeeds with `got` 0; on failure `got` is left unchanged.
std::error_code File::read(char* buffer, std::size_t size, std::size_t& got) const {
  DWORD n = 0;
  if (!::ReadFile(handle_of(handle_), buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr))
    return last_error();
  got = n;
  return {};
}

std::error_code File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    // WriteFile takes a 32-bit count. Without the cap, a 4 GiB buffer would be cast to a count of
    // 0 and the loop would make no progress.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &wrote, nullptr)) return last_error();
    bytes.remove_prefix(wrote);
  }
  return {};
}

void File::write_behind(std::uint64_t, std::uint64_t) {}

std::error_code File::stop_direct() {
  direct_ = false;
  return {};
}

std::error_code File::flush() const {
  // FlushFileBuffers needs a handle with write access, so a file opened with Mode::Read gets an
  // error here.
  if (!::FlushFileBuffers(handle_of(handle_))) return last_error();
  return {};
}

// Renames the file by `path_` while its handle stays open. The attributes change first, so the
// target never appears under its name still marked temporary; a failed move marks the file
// temporary again. `path_` keeps the old name afterwards.
std::error_code File::replace(const fs::path& target) const {
  if (!set_attributes(handle_of(handle_), FILE_ATTRIBUTE_NORMAL)) return last_error();
  // MOVEFILE_COPY_ALLOWED is not given, so a target on another volume is an error and not a copy.
  if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::error_code ec = last_error();
    (void)set_attributes(handle_of(handle_), FILE_ATTRIBUTE_TEMPORARY);
    return ec;
  }
  return {};
}

void File::close() {
  // -1 is also the value of INVALID_HANDLE_VALUE; it marks a File that owns nothing, which makes a
  // second close harmless.
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
  handle_ = -1;
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
  return {};
}

// "The file is in use by another process" and "access denied".
bool rename_busy(const std::error_code& ec) {
  // The same number means something else in another category, so both are compared.
  return ec.category() == std::system_category() &&
         (ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_ACCESS_DENIED);
}

bool name_taken(const std::error_code& error) {
  return error.category() == std::system_category() &&
         (error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_ALREADY_EXISTS);
}

std::uint32_t own_process_id() { return ::GetCurrentProcessId(); }

bool process_running(std::uint32_t id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // Any other failure, such as access denied, means that the process is there but can't be opened.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so its exit
  // code decides. If the code can't be read, it counts as running.
  const bool running = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

bool not_found(const std::error_code& error) {
  // The second code covers a missing folder on the way to the file.
  return error.category() == std::system_category() &&
         (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND);
}

}  // namespace tovik_update::os
