# Sourced by the Windows program's checks on Wine (startup.sh, desktop.sh, renderers.sh) once
# they run on their own display: a fresh Wine prefix (WINEPREFIX, made when it is missing) with
# its server, the account's folders in it, openbox, the clean-up on the way out, the logs `fail`
# prints, and the watchdog. Sets `work`, `pids`, `wine`, `profile`, `log_file` (the program's log
# file) and `store` (its "app.ron"); the program's start and end and what Windows says of its
# window are the checks' own too.
source "$here/flows/wine.sh"
begin_work
log_on_failure "" "$work/run*.log"
log_on_failure "" "$work/wineboot.log"
log_on_failure "the program's log file" '${log_file:-}' 40
log_on_failure "window manager" "$work/wm.log"
watchdog 600 "$work"
export ZELVANOR_LAUNCHER_LOCALE=en LP_NUM_THREADS=0

# A desktop with a 48-pixel taskbar, as Windows 11's at 100 %: a maximized window fills the work
# area, not the screen. (On a screen-sized work area Wine takes a maximized window without a
# caption for a full-screen one, asks the window manager for that instead, and at times drops
# WS_MAXIMIZE on the window manager's answer: "client 2560x1600 zoomed 0", never seen on Windows.)
# Before the prefix: Wine keeps the monitors' work areas as it found them when the prefix started.
start_openbox --taskbar 48 "$work/wm.log"
start_wine "${WINEPREFIX:-$work/prefix}"
find_profile
store="$profile/Roaming/io.github.quenz.zelvanor-launcher/data/app.ron"

# The check's PROGRAM.exe (in `program`) started with the environment's additions and the
# arguments, its output in run-NAME.log and a log file of its own (the last start's is removed):
# $app is its process.
start() {  # NAME [VAR=VALUE...] [ARGS...]
  local name=$1 vars=()
  shift
  while [ $# -gt 0 ] && [[ $1 == [A-Za-z_]*=* ]]; do
    vars+=("$1")
    shift
  done
  rm -f "$log_file"
  env "${vars[@]}" "${wine[@]}" "$program" "$@" >"$work/run-$name.log" 2>&1 &
  app=$!
  pids+=("$app")
}
# Ends the program started last and waits for its end (the prefix's processes go with the server).
stop_program() {  # [WHAT: the failure's words]
  kill "$app" 2>/dev/null || true
  "${wine[@]}" taskkill /f /im "$(basename "$program")" >/dev/null 2>&1 || true
  until_ok 60 exited || fail "${1:+$1: }the program did not end"
  wait "$app" 2>/dev/null || true
}
# What Windows says of the window, as WINDOW_RECT.exe (in `window_rect`) asks: "client WxH zoomed 0|1".
windows_view() { "${wine[@]}" "$window_rect" 2>/dev/null | tr -d '\r' || true; }
windows_says() { [ "$(windows_view)" = "$1" ]; }
# The X window $id's size as the screen shows it.
sized() { xdotool getwindowgeometry "$id" | grep -q "Geometry: $1"; }

