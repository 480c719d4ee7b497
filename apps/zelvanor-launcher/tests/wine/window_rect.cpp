// window_rect.exe: the program's window as Windows itself sees it, for the checks that the screen
// alone can't tell: "client WxH zoomed 0|1" for the shown top-level window titled
// "Zelvanor Launcher". Exits 1 when there is none.
#include <windows.h>

#include <cstdio>

namespace {
BOOL CALLBACK find(HWND window, LPARAM found) {
  wchar_t title[64] = {};
  if (IsWindowVisible(window) && GetWindowTextW(window, title, 64) > 0 && lstrcmpW(title, L"Zelvanor Launcher") == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

int main() {
  HWND window = nullptr;
  EnumWindows(find, reinterpret_cast<LPARAM>(&window));
  RECT client{};
  if (window == nullptr || !GetClientRect(window, &client)) return 1;
  std::printf("client %ldx%ld zoomed %d\n", client.right - client.left, client.bottom - client.top, IsZoomed(window) ? 1 : 0);
  return 0;
}
