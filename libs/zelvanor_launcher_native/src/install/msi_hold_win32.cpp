/*
 * Opens a package and hashes it through one Windows handle, which stays open until its owner is
 * destroyed. The sharing mode set at opening lasts just as long.
 */
#include "msi_hold_system.hpp"

#include "tovik_update/win32.hpp"

namespace zelvanor_launcher_native::install::msi_batch {

using base::fail;

Held::Handle::~Handle() {
  if (native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native));
}

Status system::open_shared_read(const std::filesystem::path& file, Held::Handle& handle) {
  // Sharing for reading alone also makes this open fail while another process has the file open
  // for writing.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(tovik_update::win32::error_text(::GetLastError()));
  // INVALID_HANDLE_VALUE is -1, the unset value of native, so it is never stored here.
  handle.native = reinterpret_cast<std::intptr_t>(h);
  return {};
}

Status system::hash_through(const Held::Handle& handle, tovik_update::sha256::Hasher& hasher) {
  HANDLE h = reinterpret_cast<HANDLE>(handle.native);
  LARGE_INTEGER start{};
  // ReadFile moves the file pointer, so rewind first to hash the whole file.
  if (!::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return fail(tovik_update::win32::error_text(::GetLastError()));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) return fail(tovik_update::win32::error_text(::GetLastError()));
    if (n == 0) return {};
    hasher.update(buf, n);
  }
}

}  // namespace zelvanor_launcher_native::install::msi_batch
