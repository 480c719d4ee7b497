# Sourced by the preview's Xvfb checks right after their arguments: the check runs again inside an
# X server of its own; then a work folder and the processes to end with the script, the failure
# report, waiting, the page's colour, the preview's window, and reading pixels of a screenshot.
source "$(dirname "${BASH_SOURCE[0]}")/../testsupport/sh/common.sh"
own_display 1600x1200x24 "$0" "$@"
begin_work
# A check with no verdict by ZL_CHECK_LIMIT seconds (ctest's limit less a margin) says which wait
# it was in, and its logs.
log_on_failure "preview log" "$work/log"
log_on_failure "window manager" "$work/wm.log"
watchdog "${ZL_CHECK_LIMIT:-300}" "$work"
page_background() {  # THEME: sets $bg, the window's background as a screenshot reads it
  case "$1" in
    dark) bg="18,19,22" ;;
    light) bg="242,241,238" ;;
    *) echo "unknown theme $1" >&2; exit 2 ;;
  esac
}
wait_for_window() {  # [WHAT]: sets $id once the preview's window shows
  until_ok 60 shown || fail "no window${1:+ for $1}"
  id=$(visible_window)
}
close_preview() {  # ends the preview started last and waits (20 s at most) for its window to go
  kill "${pids[-1]}" 2>/dev/null || true
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
  until_ok 20 hidden || true
}
# A home of its own for the preview, and openbox as the window manager.
start_window_manager() {
  private_home "$work"
  start_openbox "$work/wm.log"
}
