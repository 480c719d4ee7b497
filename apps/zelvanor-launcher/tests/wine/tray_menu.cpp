// tray_menu.exe X Y: what the notification area sends the program's icon on a right click, for a
// notification area that shows no icon to click (Wine's without an X system tray): the icon's
// callback message in the version 4 form, WM_CONTEXTMENU with the anchor point X, Y on the screen.
// Exits 0 once the message is posted, 1 when no icon window of the program runs.
#include <windows.h>

#include <cstdlib>

namespace {
// As the tray member registers them (tray_win32.cpp).
constexpr wchar_t WINDOW_CLASS[] = L"ZelvanorLauncherTray";
constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;
constexpr UINT ICON_ID = 1;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  HWND icon = ::FindWindowW(WINDOW_CLASS, nullptr);
  if (icon == nullptr) return 1;
  const WPARAM anchor = MAKEWPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
  return ::PostMessageW(icon, CALLBACK_MESSAGE, anchor, MAKELPARAM(WM_CONTEXTMENU, ICON_ID)) ? 0 : 1;
}
