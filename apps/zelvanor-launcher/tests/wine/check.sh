# Sourced by the Windows program's checks on Wine (startup.sh, desktop.sh, renderers.sh) once
# they run on their own display: a fresh Wine prefix (WINEPREFIX, made when it is missing) with
# its server, the account's folders in it, openbox, the clean-up on the way out, the logs `fail`
# prints, and the watchdog. Sets `work`, `pids`, `wine`, `profile`, `log_file` (the program's log
# file) and `store` (its "app.ron").
source "$here/flows/wine.sh"
begin_flow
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
log_file="$profile/Local/Zelvanor Launcher/logs/zelvanor-launcher.log"
store="$profile/Roaming/io.github.quenz.zelvanor-launcher/data/app.ron"

