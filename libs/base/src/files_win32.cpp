// The file calls on Windows.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"

namespace base::files {

namespace fs = std::filesystem;
using base::fail;

namespace {

// The system's message for a Windows error code, as Rust-style "{text} (os error {code})".
std::string windows_error(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      message.resize(static_cast<std::size_t>(bytes));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
    }
  }
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_error() { return windows_error(::GetLastError()); }

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error_code() { return error_of(::GetLastError()); }

// The path as the system gets it: in the extended-length form, so that no length limit applies.
std::wstring sys(const fs::path& path) { return extended_form(std::wstring_view(path.native())); }

// A handle to the file or folder itself, links followed, for queries only.
HANDLE open_for_query(const fs::path& path) {
  return ::CreateFileW(sys(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Sets the file's attributes through its handle; the times stay as they are.
bool set_attributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// Windows refuses to delete a read-only file or folder, and CopyFileW to copy over a read-only
// file, where Linux asks only for the folder's permission: the attribute goes, and the call is
// tried once more (and the attribute comes back when it fails again). Links are left as they are:
// the attribute call would reach what they point to.
template <class Call>
bool clearing_read_only(const fs::path& path, const Call& call) {
  if (call()) return true;
  DWORD code = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(sys(path).c_str());
  const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (code != ERROR_ACCESS_DENIED || !read_only ||
      !::SetFileAttributesW(sys(path).c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    ::SetLastError(code);
    return false;
  }
  if (call()) return true;
  code = ::GetLastError();
  (void)::SetFileAttributesW(sys(path).c_str(), attributes);
  ::SetLastError(code);
  return false;
}

struct OpenForm {
  DWORD access;
  DWORD share;
  DWORD disposition;
  DWORD attributes;
};

OpenForm form_of(File::Mode mode) {
  constexpr DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch (mode) {
    case File::Mode::Read: return {GENERIC_READ, all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN};
    case File::Mode::Append: return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case File::Mode::Create: return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL};
    case File::Mode::CreateNew: return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL};
    // DELETE: the finished file renames itself onto its target (File::replace).
    case File::Mode::Temporary: return {GENERIC_READ | GENERIC_WRITE | DELETE, all, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY};
  }
  return {GENERIC_READ, all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
}

// The most one ReadFile or WriteFile call takes.
constexpr std::size_t MAX_CALL = 1u << 30;

}  // namespace

std::string error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) return windows_error(static_cast<DWORD>(error.value()));
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code File::open_native(const fs::path& path, Mode mode, bool, bool held, File& out) {
  OpenForm f = form_of(mode);
  // The install code's files: others may only read them while they are open.
  if (held) {
    f.share = FILE_SHARE_READ;
    f.attributes = FILE_ATTRIBUTE_NORMAL;
  }
  HANDLE h = ::CreateFileW(sys(path).c_str(), f.access, f.share, nullptr, f.disposition, f.attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_code();
  LARGE_INTEGER end{};
  if (mode == Mode::Append && !::SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) {
    std::error_code ec = last_error_code();
    ::CloseHandle(h);
    return ec;
  }
  (void)out.release();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  out.path_ = path;
  out.on_disk_ = static_cast<std::uint64_t>(end.QuadPart);
  out.position_ = out.on_disk_;
  out.direct_ = false;
  return {};
}

std::error_code File::open_regular(const fs::path& path, File& out, Refused& refused, std::uint64_t& size) {
  refused = Refused::No;
  size = 0;
  // The reparse point itself, not what it points to; folders open too, to be refused below.
  HANDLE h = ::CreateFileW(sys(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_code();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    const std::error_code ec = last_error_code();
    ::CloseHandle(h);
    return ec;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = Refused::Link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(h) != FILE_TYPE_DISK) {
    refused = Refused::NotRegular;
  }
  if (refused != Refused::No) {
    ::CloseHandle(h);
    return {};
  }
  (void)out.release();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  out.path_ = path;
  out.on_disk_ = 0;
  out.position_ = 0;
  out.direct_ = false;
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return {};
}

std::error_code File::read(char* buffer, std::size_t size, std::size_t& got) const {
  DWORD n = 0;
  if (!::ReadFile(handle_of(handle_), buffer, static_cast<DWORD>(std::min(size, MAX_CALL)), &n, nullptr))
    return last_error_code();
  got = n;
  return {};
}

std::error_code File::read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) const {
  got = 0;
  DWORD n = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!::ReadFile(handle_of(handle_), buffer, static_cast<DWORD>(std::min(size, MAX_CALL)), &n, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return {};
    return error_of(code);
  }
  got = n;
  return {};
}

std::error_code File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), MAX_CALL));
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &wrote, nullptr)) return last_error_code();
    bytes.remove_prefix(wrote);
    position_ += wrote;
  }
  return {};
}

std::error_code File::size(std::uint64_t& out) const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return last_error_code();
  out = static_cast<std::uint64_t>(size.QuadPart);
  return {};
}

// The system's lazy writer already writes data behind, so there is nothing to start or wait
// for, and direct files write through the cache like the others; FlushFileBuffers makes data
// durable at the end.
void File::begin_writeback(std::uint64_t, std::uint64_t) const {}
void File::await_writeback(std::uint64_t, std::uint64_t) const {}

std::error_code File::stop_direct() {
  direct_ = false;
  return {};
}

std::error_code File::flush() const {
  if (!::FlushFileBuffers(handle_of(handle_))) return last_error_code();
  return {};
}

namespace {

// The rename with POSIX semantics (Windows 10 1607 and later, on NTFS): the name passes to this
// file even while others hold the old file open with delete sharing, and they keep reading the
// old one. Where the system or the volume lacks it, the call fails and `posix_refused` says so.
// FileRenameInfoEx, two after FileIdExtdDirectoryRestartInfo (after FileDispositionInfoEx):
// mingw-w64 10 hides both behind a version test it writes wrong.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 2);

std::error_code rename_posix(HANDLE file, const fs::path& target) {
  const std::wstring& name = target.native();
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  if (!::SetFileInformationByHandle(file, RENAME_INFO_EX, info, static_cast<DWORD>(buffer.size()))) {
    return last_error_code();
  }
  return {};
}

// What an older Windows (no FileRenameInfoEx) and a volume without POSIX renames (FAT, many
// network shares) answer.
bool posix_refused(const std::error_code& ec) {
  const int code = ec.value();
  return code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

std::error_code File::replace(const fs::path& target) const {
  if (!set_attributes(handle_of(handle_), FILE_ATTRIBUTE_NORMAL)) return last_error_code();
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (ec) return ec;
  bool posix = true;
  ec = retry_while_busy(
      [&] {
        if (posix) {
          std::error_code renamed = rename_posix(handle_of(handle_), absolute);
          if (!renamed || !posix_refused(renamed)) return renamed;
          posix = false;
        }
        if (!::MoveFileExW(sys(path_).c_str(), sys(absolute).c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error_code();
        return std::error_code();
      },
      [](std::chrono::milliseconds pause, const std::error_code&) {
        ::Sleep(static_cast<DWORD>(pause.count()));
        return true;
      });
  if (ec) (void)set_attributes(handle_of(handle_), FILE_ATTRIBUTE_TEMPORARY);
  return ec;
}

std::error_code File::release() {
  HANDLE h = handle_of(std::exchange(handle_, -1));
  if (h != INVALID_HANDLE_VALUE && !::CloseHandle(h)) return last_error_code();
  return {};
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(sys(from).c_str(), sys(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error_code();
  return {};
}

// "The file is in use by another process" and "access denied".
bool rename_busy(const std::error_code& ec) {
  return ec.category() == std::system_category() &&
         (ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_ACCESS_DENIED);
}

bool name_taken(const std::error_code& error) {
  return error.category() == std::system_category() &&
         (error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_ALREADY_EXISTS);
}

bool not_found(const std::error_code& error) {
  return error.category() == std::system_category() &&
         (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND);
}

Result<std::optional<std::uint32_t>> own_attributes(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(sys(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = ::GetLastError();
    if (missing(code)) return std::optional<std::uint32_t>{};
    return fail(windows_error(code));
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(attributes));
}

std::optional<std::uint32_t> followed_attributes(const fs::path& path) {
  HANDLE h = open_for_query(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return static_cast<std::uint32_t>(info.dwFileAttributes);
}

Result<std::optional<fs::path>> canonical(const fs::path& path) {
  HANDLE h = open_for_query(path);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (missing(code)) return std::optional<fs::path>{};
    return fail(windows_error(code));
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      DWORD code = ::GetLastError();
      ::CloseHandle(h);
      return fail(windows_error(code));
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  ::CloseHandle(h);
  return std::optional<fs::path>(fs::path(without_extended_prefix(std::wstring_view(buffer))));
}

Status create_folder(const fs::path& path) {
  if (!::CreateDirectoryW(sys(path).c_str(), nullptr)) return fail(last_error());
  return {};
}

Status remove_file(const fs::path& path) {
  if (!clearing_read_only(path, [&] { return ::DeleteFileW(sys(path).c_str()) != 0; })) return fail(last_error());
  return {};
}

Result<bool> move_new(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING anything at `to` is refused, and without
  // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
  if (::MoveFileExW(sys(from).c_str(), sys(to).c_str(), 0)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_NOT_SAME_DEVICE) return false;
  return fail(windows_error(code));
}

std::error_code copy_over(const fs::path& from, const fs::path& to) {
  if (!clearing_read_only(to, [&] { return ::CopyFileW(sys(from).c_str(), sys(to).c_str(), FALSE) != 0; })) {
    return last_error_code();
  }
  return {};
}

Status copy_link(const fs::path& link, const fs::path& to) {
  // The reparse point itself, not what it leads to.
  HANDLE from = ::CreateFileW(sys(link).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (from == INVALID_HANDLE_VALUE) return fail(last_error());
  std::vector<BYTE> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = ::GetFileInformationByHandle(from, &info) &&
            ::DeviceIoControl(from, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                              &size, nullptr);
  DWORD code = ok ? 0 : ::GetLastError();
  ::CloseHandle(from);
  if (!ok) return fail(windows_error(code));

  // A junction or directory link lives on a folder, any other on a file.
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && !::CreateDirectoryW(sys(to).c_str(), nullptr)) return fail(last_error());
  HANDLE made = ::CreateFileW(sys(to).c_str(), GENERIC_WRITE, 0, nullptr, folder ? OPEN_EXISTING : CREATE_NEW,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    code = ::GetLastError();
    if (folder) ::RemoveDirectoryW(sys(to).c_str());
    return fail(windows_error(code));
  }
  DWORD ignored = 0;
  ok = ::DeviceIoControl(made, FSCTL_SET_REPARSE_POINT, data.data(), size, nullptr, 0, &ignored, nullptr);
  code = ok ? 0 : ::GetLastError();
  ::CloseHandle(made);
  if (!ok) {
    if (folder) {
      ::RemoveDirectoryW(sys(to).c_str());
    } else {
      ::DeleteFileW(sys(to).c_str());
    }
    return fail(windows_error(code));
  }
  return {};
}

Status remove_link(const fs::path& path) {
  // A link on a folder goes with RemoveDirectoryW, which removes the reparse point and never
  // what is behind it.
  DWORD attributes = ::GetFileAttributesW(sys(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_error());
  const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(sys(path).c_str())
                                                                : ::DeleteFileW(sys(path).c_str());
  if (!ok) return fail(last_error());
  return {};
}

Result<std::vector<fs::path>> folder_entries(const fs::path& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE h = ::FindFirstFileExW((sys(folder) + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return fail(last_error());
  std::vector<fs::path> entries;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") entries.push_back(folder / fs::path(std::wstring(name)));
  } while (::FindNextFileW(h, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return fail(windows_error(code));
  return entries;
}

Status remove_empty_folder(const fs::path& path) {
  if (!clearing_read_only(path, [&] { return ::RemoveDirectoryW(sys(path).c_str()) != 0; })) return fail(last_error());
  return {};
}

Status flush(const std::vector<fs::path>& paths) {
  // NTFS journals the folder entries itself; the files' data is what must reach the disk.
  for (const fs::path& path : paths) {
    HANDLE h = ::CreateFileW(sys(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_error());
    BOOL ok = ::FlushFileBuffers(h);
    DWORD code = ok ? 0 : ::GetLastError();
    ::CloseHandle(h);
    if (!ok) return fail(windows_error(code));
  }
  return {};
}

}  // namespace base::files
