// Folders on Windows: the known folder FOLDERID_LocalAppData and the module's own file name.
#include <string>

#include "tovik_update/folders.hpp"
#include "tovik_update/win32.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace tovik_update::folders {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<fs::path> out;
  if (SUCCEEDED(hr) && path != nullptr) out = fs::path(std::wstring(path));
  ::CoTaskMemFree(path);  // freed even when the call failed
  return out;
}

}  // namespace

std::optional<fs::path> known_local_app_data() { return known_folder(FOLDERID_LocalAppData); }

std::optional<fs::path> account_home() { return known_folder(FOLDERID_Profile); }

std::optional<fs::path> current_exe() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    // Cut short: try again with room for longer paths (up to the system's 32,767 characters).
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tovik_update::folders
