// The tray on Windows: a Shell_NotifyIcon icon owned by a hidden window of the creating thread
// (the main thread). Its events arrive in that thread's message dispatch, inside the window's
// event loop; the context menu opens on a right click only (WM_CONTEXTMENU). Notifications are
// balloons on that same icon (NIF_INFO), shown from any thread.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "tray/tray_system.hpp"
#include "tovik_update/win32.hpp"  // after the project's headers: it brings <windows.h>

#include <shellapi.h>

namespace zelvanor_launcher::tray::system {

namespace {

using tovik_update::win32::error_text;
using tovik_update::win32::wide;
using base::fail;
using base::Result;
using base::Status;
namespace log = base::log;

constexpr std::string_view LOG_TARGET = "zelvanor_launcher::tray";
constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;
constexpr UINT ICON_ID = 1;
constexpr std::size_t TOOLTIP_UNITS = 128;  // szTip, the terminating zero included
constexpr const wchar_t* WINDOW_CLASS = L"ZelvanorLauncherTray";

struct Row {
  bool separator;
  Item item;
};
constexpr Row ROWS[] = {{false, Item::Show},       {false, Item::Check}, {true, Item::Show},
                        {false, Item::Website},    {false, Item::Repository},
                        {false, Item::Chat},       {true, Item::Show},  {false, Item::Quit}};
constexpr std::size_t ROW_COUNT = sizeof ROWS / sizeof ROWS[0];

constexpr std::size_t INFO_TITLE_UNITS = 64;  // szInfoTitle and szInfo, the terminating zero included
constexpr std::size_t INFO_UNITS = 256;

// What a balloon needs of the icon, shared with notifiers that may outlive it: the icon's window
// while the notification area holds the icon, none once it is gone.
struct BalloonTarget {
  std::mutex mutex;
  HWND window = nullptr;
};

void put(wchar_t* field, std::string_view text, std::size_t units) {
  const std::wstring w = wide(fit_utf16(text, units));
  std::memcpy(field, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
}

Status show_balloon(BalloonTarget& target, const std::string& title, const std::string& body) {
  std::lock_guard lock(target.mutex);
  if (!target.window) return fail("the notification-area icon is gone");
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = target.window;
  data.uID = ICON_ID;
  data.uFlags = NIF_INFO;
  put(data.szInfoTitle, title, INFO_TITLE_UNITS);
  // An empty text takes a shown balloon away instead of showing one.
  put(data.szInfo, body.empty() ? std::string_view(" ") : std::string_view(body), INFO_UNITS);
  // The icon's own picture.
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the notification area refused the notification");
  return {};
}

UINT row_id(std::size_t position) { return static_cast<UINT>(position + 1); }

// "&" marks a menu accelerator; "&&" shows one ampersand.
std::wstring menu_text(std::string_view text) {
  std::wstring out;
  for (wchar_t c : wide(text)) {
    out += c;
    if (c == L'&') out += L'&';
  }
  return out;
}

class Win32Icon final : public SystemIcon {
 public:
  Win32Icon(const IconSpec& spec, Handlers& handlers) : handlers_(handlers), tooltip_(spec.tooltip), picture_(spec.picture) {}

  ~Win32Icon() override {
    {
      std::lock_guard lock(target_->mutex);  // waits out a balloon being shown
      target_->window = nullptr;
    }
    if (added_) {
      NOTIFYICONDATAW data = base();
      ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (window_) ::DestroyWindow(window_);
    if (menu_) ::DestroyMenu(menu_);
    if (icon_) ::DestroyIcon(icon_);
  }

  Status start(const IconSpec& spec) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Icon::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = WINDOW_CLASS;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return fail("tray window class: " + error_text(::GetLastError()));
    }
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // A hidden top-level window (not message-only, which would miss "TaskbarCreated").
    window_ = ::CreateWindowExW(0, WINDOW_CLASS, L"Zelvanor Launcher", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                instance, this);
    if (!window_) return fail("tray window: " + error_text(::GetLastError()));

    menu_ = ::CreatePopupMenu();
    if (!menu_) return fail("tray menu: " + error_text(::GetLastError()));
    for (std::size_t i = 0; i < ROW_COUNT; ++i) {
      const BOOL added = ROWS[i].separator
                             ? ::AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr)
                             : ::AppendMenuW(menu_, MF_STRING, row_id(i),
                                             menu_text(spec.texts[static_cast<std::size_t>(ROWS[i].item)]).c_str());
      if (!added) return fail("tray menu: " + error_text(::GetLastError()));
    }

    ZL_CHECK(make_icon());
    ZL_CHECK(add());
    return {};
  }

  void set_item_text(Item item, std::string_view text) override {
    for (std::size_t i = 0; i < ROW_COUNT; ++i) {
      if (ROWS[i].separator || ROWS[i].item != item) continue;
      std::wstring label = menu_text(text);
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_STRING;
      info.dwTypeData = label.data();
      ::SetMenuItemInfoW(menu_, row_id(i), FALSE, &info);
    }
  }

  bool set_tooltip(std::string_view text) override {
    tooltip_ = std::string(text);
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    fill_tip(data);
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  std::optional<Notifier> notifier() const override {
    return Notifier([target = target_](const std::string& title, const std::string& body) {
      return show_balloon(*target, title, body);
    });
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = ICON_ID;
    return data;
  }

  void fill_tip(NOTIFYICONDATAW& data) const {
    const std::wstring tip = wide(fit_utf16(tooltip_, TOOLTIP_UNITS));
    std::memcpy(data.szTip, tip.c_str(), (tip.size() + 1) * sizeof(wchar_t));
  }

  Status add() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = CALLBACK_MESSAGE;
    data.hIcon = icon_;
    fill_tip(data);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return fail("the notification area refused the icon");
    added_ = true;
    {
      std::lock_guard lock(target_->mutex);
      target_->window = window_;
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
    return {};
  }

  // The notification area's icons are small icons at the DPI of the icon's window (its monitor's
  // scale: 16 pixels at 100 %, 24 at 150 %, 32 at 200 %).
  int icon_side() const {
    const UINT dpi = window_ ? ::GetDpiForWindow(window_) : 0;
    const int side = dpi != 0 ? ::GetSystemMetricsForDpi(SM_CXSMICON, dpi) : ::GetSystemMetrics(SM_CXSMICON);
    return side > 0 ? side : 16;
  }

  // The picture drawn at the icon's size for the current scale; replaces the icon made before.
  // "TaskbarCreated": Explorer restarted (the icon is gone), or the desktop changed under it (a
  // Remote Desktop connect, a new display scale, a dock), where the icon is still there and a
  // second NIM_ADD fails. Either way: delete what may be left, add it anew, drawn for the scale.
  void add_again() {
    {
      std::lock_guard lock(target_->mutex);
      target_->window = nullptr;
    }
    NOTIFYICONDATAW data = base();
    ::Shell_NotifyIconW(NIM_DELETE, &data);  // fails where nothing was left: nothing to do
    added_ = false;
    if (Status made = make_icon(); !made) log::warn(LOG_TARGET, "the tray icon keeps its old size: {}", made.error());
    if (Status added = add(); !added) log::warn(LOG_TARGET, "the notification area took no icon again: {}", added.error());
  }

  Status make_icon() {
    const Picture picture = fit_picture(picture_, icon_side());
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = picture.width;
    header.bV5Height = -picture.height;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!color || !bits) return fail("tray picture: " + error_text(::GetLastError()));
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {  // RGBA to BGRA
      out[i] = picture.rgba[i + 2];
      out[i + 1] = picture.rgba[i + 1];
      out[i + 2] = picture.rgba[i];
      out[i + 3] = picture.rgba[i + 3];
    }
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((picture.width + 15) / 16 * 2) *
                                              static_cast<std::size_t>(picture.height),
                                          0);
    HBITMAP mask = ::CreateBitmap(picture.width, picture.height, 1, 1, zeros.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON made = mask ? ::CreateIconIndirect(&info) : nullptr;
    const DWORD error = ::GetLastError();
    ::DeleteObject(color);
    if (mask) ::DeleteObject(mask);
    if (!made) return fail("tray picture: " + error_text(error));
    if (icon_) ::DestroyIcon(icon_);
    icon_ = made;
    return {};
  }

  void show_menu(int x, int y) {
    ::SetForegroundWindow(window_);  // so that the menu closes when the user clicks elsewhere
    const UINT flags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN |
                       (::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    const BOOL chosen = ::TrackPopupMenuEx(menu_, flags, x, y, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen > 0) handlers_.menu_event(static_cast<std::int32_t>(chosen));
  }

  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == CALLBACK_MESSAGE) {
      // Version 4: the event in LOWORD(lParam), the anchor point in wParam.
      const int x = static_cast<short>(LOWORD(wparam));
      const int y = static_cast<short>(HIWORD(wparam));
      switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
          handlers_.icon_event({IconEventKind::Click, MouseButton::Left, ButtonState::Released});
          break;
        case WM_LBUTTONDOWN:
          handlers_.icon_event({IconEventKind::Click, MouseButton::Left, ButtonState::Pressed});
          break;
        case WM_LBUTTONDBLCLK:
          handlers_.icon_event({IconEventKind::DoubleClick, MouseButton::Left, ButtonState::Released});
          break;
        case WM_RBUTTONUP:
          handlers_.icon_event({IconEventKind::Click, MouseButton::Right, ButtonState::Released});
          break;
        case WM_MBUTTONUP:
          handlers_.icon_event({IconEventKind::Click, MouseButton::Middle, ButtonState::Released});
          break;
        case WM_MOUSEMOVE:
          handlers_.icon_event({IconEventKind::Move, MouseButton::Left, ButtonState::Released});
          break;
        case NIN_POPUPOPEN:
          handlers_.icon_event({IconEventKind::Enter, MouseButton::Left, ButtonState::Released});
          break;
        case NIN_POPUPCLOSE:
          handlers_.icon_event({IconEventKind::Leave, MouseButton::Left, ButtonState::Released});
          break;
        case WM_CONTEXTMENU:
          show_menu(x, y);
          break;
        default:
          break;
      }
      return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      add_again();
      return 0;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      auto* self = static_cast<Win32Icon*>(create->lpCreateParams);
      self->window_ = window;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Icon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->on_message(message, wparam, lparam);
  }

  Handlers& handlers_;
  std::string tooltip_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  Picture picture_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  std::shared_ptr<BalloonTarget> target_ = std::make_shared<BalloonTarget>();
};

}  // namespace

Result<std::unique_ptr<SystemIcon>> create_system_icon(const IconSpec& spec, Handlers& handlers,
                                                       std::array<std::int32_t, ITEM_COUNT>& ids) {
  for (std::size_t i = 0; i < ROW_COUNT; ++i) {
    if (!ROWS[i].separator) ids[static_cast<std::size_t>(ROWS[i].item)] = static_cast<std::int32_t>(row_id(i));
  }
  auto icon = std::make_unique<Win32Icon>(spec, handlers);
  ZL_CHECK(icon->start(spec));
  return std::unique_ptr<SystemIcon>(std::move(icon));
}

bool icon_outlives_its_thread() { return false; }

}  // namespace zelvanor_launcher::tray::system
