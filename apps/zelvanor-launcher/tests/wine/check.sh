# Sourced by the Windows program's checks on Wine (startup.sh, desktop.sh) once they run on their
# own display: a fresh Wine prefix (WINEPREFIX, made when it is missing) with its server, the
# account's folders in it, openbox, the clean-up on the way out, the logs `fail` prints, and the
# watchdog. Sets `work`, `pids`, `wine`, `profile`, `log_file` (the program's log file) and `store`
# (its "app.ron").
work=$(mktemp -d)
pids=()
: "${WINEPREFIX:=$work/prefix}"
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine without address randomization (see scripts/test-win64).
wine=(setarch "$(uname -m)" -R "$(command -v wine || command -v wine64)")
cleanup() {
  kill "${watchdog_pid:-}" 2>/dev/null || true
  stop_started
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap cleanup EXIT
trap 'exit 143' TERM
log_on_failure "" "$work/run*.log"
log_on_failure "the program's log file" '${log_file:-}' 40
log_on_failure "window manager" "$work/wm.log"
watchdog 600 "$work"
export ZELVANOR_LAUNCHER_LOCALE=en LP_NUM_THREADS=0

mkdir -p "$WINEPREFIX"
wineserver -p
timeout 300 "${wine[@]}" wineboot -i >"$work/run-wineboot.log" 2>&1 || fail "wineboot failed"
user=$(whoami)
[ -d "$WINEPREFIX/drive_c/users/$user" ] || user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n 1)
profile=$WINEPREFIX/drive_c/users/$user/AppData
log_file="$profile/Local/Zelvanor Launcher/logs/zelvanor-launcher.log"
store="$profile/Roaming/io.github.quenz.zelvanor-launcher/data/app.ron"

start_openbox "$work/wm.log"
