/*
 * Carries out the file primitives with the Win32 calls and turns GetLastError codes into texts. A
 * File owns one handle, kept in native_ as an integer with -1 for none; moving or closing resets
 * it so that no handle is closed twice. Two ways of opening exist: open_handle for data, which
 * keeps other writers out, and open_for_query for looking at files or folders behind links. Error
 * codes are taken before clean-up calls, because those can overwrite them.
 */
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "tovik_update/files.hpp"

namespace tovik_update::files {

namespace fs = std::filesystem;
using zelvanor_launcher_core::fail;

namespace {

// The system's message for a Windows error code, as Rust-style "{text} (os error {code})".
std::string windows_error(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer; LocalFree releases it. IGNORE_INSERTS leaves placeholders such
  // as %1 as they are, since there are no arguments to fill them.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    // The first call measures, the second fills. As the length is passed explicitly, no terminator
    // is counted or written.
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      message.resize(static_cast<std::size_t>(bytes));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
    }
  }
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a line break: "Access is denied.\r\n" for code 5 becomes "Access is
  // denied. (os error 5)".
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

// Call it right after the failed call, before anything else can change the thread's error code.
std::string last_error() { return windows_error(::GetLastError()); }

bool not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// INVALID_HANDLE_VALUE is -1 as a pointer, so native_ == -1 and an invalid handle are the same
// thing.
HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t as_native(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A handle to the file or folder itself, links followed, for queries only.
HANDLE open_for_query(const fs::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Sharing everything means
  // that the query doesn't get in the way of programs using the file.
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Sharing for reading alone: while the handle is open, others can't open the file for writing or
// delete it, and opening fails if someone already has it open for writing.
Result<HANDLE> open_handle(const fs::path& path, DWORD access, DWORD disposition) {
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(last_error());
  return h;
}

}  // namespace

File::File(File&& other) noexcept : native_(other.native_) { other.native_ = -1; }

// The handle held so far is closed first, and an error from that is dropped; call close()
// beforehand where it matters.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) ::CloseHandle(as_handle(native_));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

File::~File() {
  if (native_ != -1) ::CloseHandle(as_handle(native_));
}

bool File::is_open() const { return native_ != -1; }

Result<File> File::open_read(const fs::path& path) {
  ZL_TRY(HANDLE h, open_handle(path, GENERIC_READ, OPEN_EXISTING));
  return File(as_native(h));
}

Result<File> File::create_new(const fs::path& path) {
  // CREATE_NEW fails when the file exists; CREATE_ALWAYS in overwrite() empties it instead.
  ZL_TRY(HANDLE h, open_handle(path, GENERIC_WRITE, CREATE_NEW));
  return File(as_native(h));
}

Result<File> File::overwrite(const fs::path& path) {
  ZL_TRY(HANDLE h, open_handle(path, GENERIC_WRITE, CREATE_ALWAYS));
  return File(as_native(h));
}

Result<std::size_t> File::read(void* buffer, std::size_t size) {
  // ReadFile counts in 32 bits, so a larger request is shortened. Callers must accept fewer bytes
  // than asked for; 0 means the end of the file.
  DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(as_handle(native_), buffer, want, &got, nullptr)) return fail(last_error());
  return static_cast<std::size_t>(got);
}

Result<std::size_t> File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  DWORD got = 0;
  // The offset is passed in two halves: 5 GiB, 0x140000000, becomes Offset 0x40000000 and
  // OffsetHigh 1. On a synchronous handle such as this one the read also moves the file position,
  // so a later read() continues behind it.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!::ReadFile(as_handle(native_), buffer, want, &got, &at)) {
    DWORD code = ::GetLastError();
    // With an explicit offset, reading at or past the end is reported as an error; it is turned
    // into the 0 bytes that read() gives there.
    if (code == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(windows_error(code));
  }
  return static_cast<std::size_t>(got);
}

Status File::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile also counts in 32 bits, so larger data goes out in several rounds.
    DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(as_handle(native_), p, chunk, &written, nullptr)) return fail(last_error());
    p += written;
    size -= written;
  }
  return {};
}

Result<std::uint64_t> File::size() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(as_handle(native_), &size)) return fail(last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Windows starts writing back on its own; only the flush waits.
void File::start_writeback() {}

Status File::close() {
  HANDLE h = as_handle(native_);
  // Cleared before the close, so that the destructor doesn't close the handle again after a
  // failure.
  native_ = -1;
  if (h != INVALID_HANDLE_VALUE && !::CloseHandle(h)) return fail(last_error());
  return {};
}

Result<std::optional<std::uint32_t>> own_attributes(const fs::path& path) {
  // Describes the path itself, links not followed, with the system's attribute bits passed on
  // unchanged. A missing path is a success with an empty optional.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = ::GetLastError();
    if (not_found(code)) return std::optional<std::uint32_t>{};
    return fail(windows_error(code));
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(attributes));
}

std::optional<std::uint32_t> followed_attributes(const fs::path& path) {
  HANDLE h = open_for_query(path);
  // Any failure gives nothing, so a dangling link or a denied lookup looks the same as a missing
  // path.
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
    if (not_found(code)) return std::optional<fs::path>{};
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
    // When the buffer is too small, the length returned includes the terminator; on success it
    // doesn't. A 300-character name first gives 301, the buffer grows to that, and the second call
    // gives 300, which is below 301 and ends the loop.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  ::CloseHandle(h);
  return std::optional<fs::path>(fs::path(buffer));
}

Status create_folder(const fs::path& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr)) return fail(last_error());
  return {};
}

Status remove_file(const fs::path& path) {
  if (!::DeleteFileW(path.c_str())) return fail(last_error());
  return {};
}

Result<bool> move_new(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING anything at `to` is refused, and without
  // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
  const DWORD code = ::GetLastError();
  // False means that the target is on another volume and nothing was moved; an existing target is
  // an error.
  if (code == ERROR_NOT_SAME_DEVICE) return false;
  return fail(windows_error(code));
}

// Copies the reparse data as it is, in three steps: read it from the link, make an empty file or
// folder at `to`, set the data on that. What the link leads to is not opened, so a dangling link
// can be copied too.
Status copy_link(const fs::path& link, const fs::path& to) {
  // The reparse point itself, not what it leads to.
  HANDLE from = ::CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (from == INVALID_HANDLE_VALUE) return fail(last_error());
  // The largest size reparse data can have, so one call is enough.
  std::vector<BYTE> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = ::GetFileInformationByHandle(from, &info) &&
            ::DeviceIoControl(from, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                              &size, nullptr);
  // Saved before CloseHandle, which may change it.
  DWORD code = ok ? 0 : ::GetLastError();
  ::CloseHandle(from);
  if (!ok) return fail(windows_error(code));

  // A junction or directory link lives on a folder, any other on a file.
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Fails when something is already at `to`, as CREATE_NEW does for a file, so an existing item
  // isn't replaced or removed by the clean-up below.
  if (folder && !::CreateDirectoryW(to.c_str(), nullptr)) return fail(last_error());
  HANDLE made = ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, folder ? OPEN_EXISTING : CREATE_NEW,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    code = ::GetLastError();
    // For a file nothing was created when the open failed; the folder was made above and has to
    // go.
    if (folder) ::RemoveDirectoryW(to.c_str());
    return fail(windows_error(code));
  }
  DWORD ignored = 0;
  ok = ::DeviceIoControl(made, FSCTL_SET_REPARSE_POINT, data.data(), size, nullptr, 0, &ignored, nullptr);
  code = ok ? 0 : ::GetLastError();
  ::CloseHandle(made);
  // Without its reparse data the new item would be left as an ordinary empty file or folder, so it
  // is removed.
  if (!ok) {
    if (folder) {
      ::RemoveDirectoryW(to.c_str());
    } else {
      ::DeleteFileW(to.c_str());
    }
    return fail(windows_error(code));
  }
  return {};
}

Status remove_link(const fs::path& path) {
  // A link on a folder goes with RemoveDirectoryW, which removes the reparse point and never
  // what is behind it.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_error());
  // The attributes are the link's own: a directory link has the directory bit even when its target
  // is gone.
  const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str())
                                                                : ::DeleteFileW(path.c_str());
  if (!ok) return fail(last_error());
  return {};
}

Status remove_empty_folder(const fs::path& path) {
  if (!::RemoveDirectoryW(path.c_str())) return fail(last_error());
  return {};
}

Status flush(const std::vector<fs::path>& paths) {
  // NTFS journals the folder entries itself; the files' data is what must reach the disk.
  for (const fs::path& path : paths) {
    // FlushFileBuffers needs write access. A File still open on the path shares reading alone and
    // would make this open fail, so close it first.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_error());
    BOOL ok = ::FlushFileBuffers(h);
    DWORD code = ok ? 0 : ::GetLastError();
    ::CloseHandle(h);
    if (!ok) return fail(windows_error(code));
  }
  return {};
}

}  // namespace tovik_update::files
