// end_session.exe: what Windows sends a program at a log-off, restart or update reboot, posted to
// every top-level window of the process that shows the "Zelvanor Launcher" window, hidden ones
// included: WM_QUERYENDSESSION, then WM_ENDSESSION saying the session ends (a log-off). Windows
// sends them and waits for each answer; posted, they reach the same window procedures. Exits 0
// once they are posted, 1 when the program has no window.
#include <windows.h>

#include <vector>

namespace {
struct Search {
  DWORD process = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK program(HWND window, LPARAM found) {
  wchar_t title[64] = {};
  if (GetWindowTextW(window, title, 64) > 0 && lstrcmpW(title, L"Zelvanor Launcher") == 0) {
    GetWindowThreadProcessId(window, &reinterpret_cast<Search*>(found)->process);
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK of_process(HWND window, LPARAM found) {
  auto* search = reinterpret_cast<Search*>(found);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process) search->windows.push_back(window);
  return TRUE;
}
}  // namespace

int main() {
  Search search;
  EnumWindows(program, reinterpret_cast<LPARAM>(&search));
  if (search.process == 0) return 1;
  EnumWindows(of_process, reinterpret_cast<LPARAM>(&search));
  for (HWND w : search.windows) PostMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  for (HWND w : search.windows) PostMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  return 0;
}
