// Windows: notifications without a tray icon of the program's (with one, they are balloons on
// that icon, tray_win32.cpp) as a balloon on an icon of their own for a few seconds, the shell's
// folder dialog, and the desktop preference mask in the registry.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <chrono>
#include <thread>
#include <vector>

#include "desktop/desktop_system.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher::desktop::system {

namespace {

// Converts in two passes, one to measure and one to fill. The length is passed explicitly, so no
// terminator is counted in n. Empty text returns early because the API treats a zero length as an
// error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Here room counts characters, terminator included, and must be at least 1, or room - 1 would wrap
// around. With room 64, a text of 80 keeps its first 63 and ends with the zero at index 63.
void copy_capped(wchar_t* dest, std::size_t room, const std::wstring& text) {
  const std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
  for (std::size_t i = 0; i < n; ++i) dest[i] = text[i];
  dest[n] = L'\0';
}

}  // namespace

// Blocks the caller for about six seconds when it succeeds, which is why DesktopHost::notify calls
// it from a thread of its own.
base::Status show_notification(const std::string& title, const std::string& body) {
  // No tray icon to carry the balloon: a message-only window owns a short-lived one.
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  if (owner == nullptr) return base::fail("couldn't create the notification's window");
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  // Together with the window, this number identifies the icon, so the later NIM_DELETE with the
  // same data removes exactly this one.
  data.uID = 1;
  data.uFlags = NIF_ICON | NIF_INFO | NIF_TIP;
  // The program's own icon (resource 1) in the notification area's size; the system's generic one
  // only for a program without it.
  data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  // Both icons are shared handles that the system owns, so neither is destroyed at the end.
  if (data.hIcon == nullptr) data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  copy_capped(data.szTip, sizeof data.szTip / sizeof(wchar_t), L"Zelvanor Launcher");
  copy_capped(data.szInfoTitle, sizeof data.szInfoTitle / sizeof(wchar_t), wide(title));
  copy_capped(data.szInfo, sizeof data.szInfo / sizeof(wchar_t), wide(body));
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    DestroyWindow(owner);
    return base::fail("the notification area refused the notification");
  }
  // The system keeps the toast in its notification centre once shown.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  // Removed only after the wait, since the balloon belongs to the icon; the window goes last
  // because the icon refers to it.
  Shell_NotifyIconW(NIM_DELETE, &data);
  DestroyWindow(owner);
  return {};
}

bool reduce_motion() {
  // The first query passes no buffer and only learns the size; the second reads the bytes.
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"UserPreferencesMask", RRF_RT_ANY, nullptr,
                   nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<std::uint8_t> mask(size);
  // An empty vector may hand over a null pointer, which would make this another size query that
  // succeeds without data, hence the check for zero first.
  if (size == 0 || RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"UserPreferencesMask", RRF_RT_ANY,
                                nullptr, mask.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  // The second call may report fewer bytes than the first. Without the cut, leftover zeros could
  // pass for a fifth byte with its bit clear and wrongly ask for less animation.
  mask.resize(size);
  return reduce_motion_from_mask(mask);
}

std::optional<std::string> choose_folder(const std::optional<std::filesystem::path>& start) {
  // Fails if the thread already runs COM in another mode; the dialog is tried all the same, and
  // only a successful call is balanced by CoUninitialize below.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::optional<std::string> chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                 reinterpret_cast<void**>(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    // Added to the dialog's default options. Limiting it to the file system means the result has a
    // real path for SIGDN_FILESYSPATH to return.
    if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    if (start) {
      IShellItem* folder = nullptr;
      if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&folder)))) {
        dialog->SetFolder(folder);
        folder->Release();
      }
    }
    // Cancelling comes back as a failure code, so chosen stays empty.
    if (SUCCEEDED(dialog->Show(GetActiveWindow()))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR name = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
          const std::wstring w(name);
          CoTaskMemFree(name);
          // Unpaired surrogates make the conversion fail with n = 0, so the answer is none instead
          // of an altered path that names some other folder.
          const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()),
                                            nullptr, 0, nullptr, nullptr);
          if (n > 0) {
            std::string text(static_cast<std::size_t>(n), '\0');
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), text.data(), n,
                                nullptr, nullptr);
            chosen = std::move(text);
          }
        }
        item->Release();
      }
    }
    // Every COM object is released before CoUninitialize closes the apartment.
    dialog->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return chosen;
}

}  // namespace zelvanor_launcher::desktop::system
