# Sourced by the preview's Xvfb checks right after their arguments: the check runs again inside an
# X server of its own; then a work folder and the processes to end with the script, the failure
# report, waiting, the page's colour, the preview's window, and reading pixels of a screenshot.
if [ -z "${ZL_IN_XVFB:-}" ]; then
  exec env ZL_IN_XVFB=1 "$(dirname "${BASH_SOURCE[0]}")/../../apps/zelvanor-launcher/tests/xvfb/xvfb_session.sh" \
    1600x1200x24 "$0" "$@"
fi
work=$(mktemp -d)
pids=()
source "$(dirname "${BASH_SOURCE[0]}")/../../apps/zelvanor-launcher/tests/xvfb/common.sh"
cleanup() {
  stop_started
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- preview log"; cat "$work/log" 2>/dev/null || true
  [ ! -s "$work/wm.log" ] || { echo "--- window manager"; cat "$work/wm.log"; }
  exit 1
}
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
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export SDL_VIDEODRIVER=x11
  # Mesa's software renderer draws in the calling thread: a sanitized preview draws its frames
  # about a fifth faster without the worker threads, and fewer threads compete on two cores.
  export LP_NUM_THREADS=0
  mkdir -p "$HOME"
  start_openbox "$work/wm.log"
}
