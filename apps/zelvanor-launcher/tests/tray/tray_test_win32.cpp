// The tray on Windows: the icon the notification area takes (Shell_NotifyIconW), the balloons it
// shows on that icon, the messages it sends the icon's window (version 4: the event in the low
// word of lParam), and the context menu a right click opens, read and answered from the keyboard
// as a person would.
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tovik_update/win32.hpp"  // after the project's headers: it brings <windows.h>

#include <shellapi.h>

namespace zelvanor_launcher::tray {
namespace {

using namespace std::chrono_literals;

// As the icon's window registers them (tray_win32.cpp) and the notification area uses them.
constexpr wchar_t WINDOW_CLASS[] = L"ZelvanorLauncherTray";
constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;
constexpr UINT ICON_ID = 1;

struct Recorder {
  std::atomic<int> wakes{0};
  std::atomic<int> quits{0};
  WakeHooks hooks() {
    return {[this] { ++wakes; }, [this] { ++quits; }};
  }
};

std::vector<TrayAction> drain(Tray& tray) {
  std::vector<TrayAction> out;
  while (auto a = tray.actions().try_receive()) out.push_back(std::move(*a));
  return out;
}

// The icon's window on this thread, which made the tray.
HWND icon_window() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (std::wstring(name) != WINDOW_CLASS) return TRUE;
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// How many windows of this process exist, message-only ones included.
std::size_t process_windows() {
  std::size_t count = 0;
  for (HWND parent : {static_cast<HWND>(nullptr), HWND_MESSAGE}) {
    for (HWND w = ::FindWindowExW(parent, nullptr, nullptr, nullptr); w; w = ::FindWindowExW(parent, w, nullptr, nullptr)) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(w, &process);
      if (process == ::GetCurrentProcessId()) ++count;
    }
  }
  return count;
}

// What the notification area sends the icon's window for `event`, the anchor point in wParam.
void send_icon_event(HWND icon, UINT event) {
  ::SendMessageW(icon, CALLBACK_MESSAGE, MAKEWPARAM(200, 300), MAKELPARAM(event, ICON_ID));
}

// A visible popup menu of this process, once one shows; none after 30 s.
HWND wait_for_menu() {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The popup menus' system class, atom 32768 ("#32768").
    for (HWND w = ::FindWindowExW(nullptr, nullptr, MAKEINTATOM(32768), nullptr); w;
         w = ::FindWindowExW(nullptr, w, MAKEINTATOM(32768), nullptr)) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(w, &process);
      if (process == ::GetCurrentProcessId() && ::IsWindowVisible(w)) return w;
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

struct Row {
  bool separator = false;
  std::wstring text;
};

// Opens the menu as a right click on the icon does and, from another thread, reads its rows and
// presses `keys` in it; answers the rows (none when no menu showed).
std::vector<Row> open_menu(HWND icon, std::vector<WPARAM> keys) {
  std::vector<Row> rows;
  std::thread person([&] {
    HWND menu_window = wait_for_menu();
    if (!menu_window) return;
    HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_STRING;
      info.dwTypeData = text;
      info.cch = 127;
      ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
      rows.push_back({(info.fType & MFT_SEPARATOR) != 0, text});
    }
    for (WPARAM key : keys) {
      ::PostMessageW(menu_window, WM_KEYDOWN, key, 0);
      // The character a Return key gives, as the keyboard's translation would post it.
      if (key == VK_RETURN) ::PostMessageW(menu_window, WM_CHAR, L'\r', 0);
      ::PostMessageW(menu_window, WM_KEYUP, key, 0);
      std::this_thread::sleep_for(100ms);
    }
    // A menu the keys left open is closed, so that the test goes on to its verdict.
    for (int i = 0; i < 20 && ::IsWindowVisible(menu_window); ++i) std::this_thread::sleep_for(100ms);
    if (::IsWindowVisible(menu_window)) ::PostMessageW(menu_window, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  send_icon_event(icon, WM_CONTEXTMENU);  // returns once the menu closed
  person.join();
  // Keys the closed menu left in the thread's queue must not reach the next one.
  MSG left;
  while (::PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&left);
  return rows;
}

TEST(WindowsTray, TheNotificationAreaTakesTheIconAndItGoesWithTheTray) {
  Recorder rec;
  {
    auto tray = Tray::create(Lang::english(), rec.hooks());
    ASSERT_TRUE(tray) << tray.error();
    HWND icon = icon_window();
    ASSERT_NE(icon, nullptr);
    // The icon is there to change: the notification area takes a new tooltip for it.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = icon;
    data.uID = ICON_ID;
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    std::wcscpy(data.szTip, L"probe");
    EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &data));
    // A tooltip longer than the 127 units the system keeps is cut to fit its field.
    tray->set_tooltip("Zelvanor Launcher \xC2\xB7 " + std::string(200, 'x'));
  }
  EXPECT_EQ(icon_window(), nullptr);
}

// Notifications are balloons on the tray's own icon, from any thread, and no window of the
// program's is made for them; once the tray is gone its notifier says so.
TEST(WindowsTray, NotificationsAreBalloonsOnTheIconItself) {
  Recorder rec;
  std::optional<Notifier> notifier;
  {
    auto tray = Tray::create(Lang::english(), rec.hooks());
    ASSERT_TRUE(tray) << tray.error();
    notifier = tray->notifier();
    ASSERT_TRUE(notifier);
    const auto windows_before = process_windows();
    // Longer than the balloon's fields (63 and 255 units): cut between code points, not refused.
    const std::string title = "Orvo 2.0 is ready \xe2\x80\x94 " + std::string(80, 'T');
    const std::string body = "Stra\xc3\x9f" "e, \xe6\x9b\xb4\xe6\x96\xb0 " + std::string(300, 'b');
    base::Status shown = base::fail("not run");
    std::thread([&] { shown = (*notifier)(title, body); }).join();
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_EQ(process_windows(), windows_before);
  }
  const base::Status after = (*notifier)("T", "B");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "the notification-area icon is gone");
}

// Explorer broadcasts "TaskbarCreated" after a Remote Desktop connect, a display-scale change or
// a dock too, while the icon is still there (a second NIM_ADD of it fails). Afterwards the icon
// still takes notifications, and the tray's end still takes it away.
TEST(WindowsTray, TaskbarCreatedWhileTheIconExistsKeepsItsNotificationsAndItsRemoval) {
  Recorder rec;
  HWND icon = nullptr;
  {
    auto tray = Tray::create(Lang::english(), rec.hooks());
    ASSERT_TRUE(tray) << tray.error();
    icon = icon_window();
    ASSERT_NE(icon, nullptr);
    const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbar_created, 0u);
    for (int i = 0; i < 2; ++i) {
      ::SendMessageW(icon, taskbar_created, 0, 0);
      const base::Status shown = (*tray->notifier())("Orvo 2.0 is ready", "Open it from the launcher.");
      EXPECT_TRUE(shown) << i << ": " << shown.error();
    }
  }
  // The icon is gone from the notification area: it takes no change for that window and id.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = icon;
  data.uID = ICON_ID;
  data.uFlags = NIF_TIP;
  EXPECT_FALSE(::Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST(WindowsTray, OnlyALeftButtonReleaseOnTheIconIsAClick) {
  Recorder rec;
  auto tray = Tray::create(Lang::english(), rec.hooks());
  ASSERT_TRUE(tray) << tray.error();
  HWND icon = icon_window();
  ASSERT_NE(icon, nullptr);
  struct Case {
    UINT event;
    bool click;
  };
  const Case cases[] = {
      {WM_LBUTTONUP, true},   {WM_LBUTTONDOWN, false}, {WM_LBUTTONDBLCLK, false}, {WM_RBUTTONUP, false},
      {WM_MBUTTONUP, false},  {WM_MOUSEMOVE, false},   {NIN_POPUPOPEN, false},    {NIN_POPUPCLOSE, false},
  };
  for (const Case& c : cases) {
    send_icon_event(icon, c.event);
    const auto actions = drain(*tray);
    if (c.click) {
      ASSERT_EQ(actions.size(), 1u) << c.event;
      EXPECT_TRUE(actions[0].is<TrayAction::IconClicked>());
    } else {
      EXPECT_TRUE(actions.empty()) << c.event;
    }
  }
}

TEST(WindowsTray, RightClickMenuShowsTheItemsAndSendsTheChosenOne) {
  Recorder rec;
  auto tray = Tray::create(Lang::english(), rec.hooks());
  ASSERT_TRUE(tray) << tray.error();
  HWND icon = icon_window();
  ASSERT_NE(icon, nullptr);
  // An ampersand shows as itself, not as the next letter's accelerator.
  tray->set_item_text(Item::Website, "Visit A&B");

  const std::vector<Row> rows = open_menu(icon, {VK_ESCAPE});
  ASSERT_EQ(rows.size(), 8u) << "no menu, or not the tray's";
  const std::vector<std::wstring> texts = {L"Show Zelvanor Launcher",    L"Check for Updates", L"",
                                           L"Visit A&&B",               L"Zelvanor on GitHub",
                                           L"Join the Zelvanor Discord", L"",
                                           L"Quit Zelvanor Launcher"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].separator, texts[i].empty()) << i;
    if (!texts[i].empty()) {
      EXPECT_TRUE(rows[i].text == texts[i]) << i;
    }
  }
  EXPECT_TRUE(drain(*tray).empty()) << "Escape chose an item";

  // Up from nothing chosen is the last item; Down the first.
  struct Case {
    std::vector<WPARAM> keys;
    std::function<bool(const TrayAction&)> sent;
    int quits;
  };
  const Case cases[] = {
      {{VK_UP, VK_RETURN}, [](const TrayAction& a) { return a.is<TrayAction::Quit>(); }, 1},
      {{VK_DOWN, VK_RETURN}, [](const TrayAction& a) { return a.is<TrayAction::Show>(); }, 0},
      {{VK_DOWN, VK_DOWN, VK_RETURN}, [](const TrayAction& a) { return a.is<TrayAction::Check>(); }, 0},
  };
  for (const Case& c : cases) {
    const int quits = rec.quits;
    ASSERT_EQ(open_menu(icon, c.keys).size(), 8u);
    const auto actions = drain(*tray);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(c.sent(actions[0]));
    EXPECT_EQ(rec.quits - quits, c.quits);
  }
}

}  // namespace
}  // namespace zelvanor_launcher::tray
