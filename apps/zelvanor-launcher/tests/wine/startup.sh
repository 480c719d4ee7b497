#!/usr/bin/env bash
# startup.sh PROGRAM.exe VERSION TRAY_MENU.exe WINDOW_RECT.exe: starts the Windows program under Wine on Xvfb with
# openbox, in a fresh Wine prefix (WINEPREFIX, made here when it is missing) and a network of its
# own (the single-instance port is then this run's alone), and checks what a person on Windows
# meets first:
#   --version prints "zelvanor-launcher VERSION" and exits 0;
#   --hidden starts without a window (the process runs, no window shows);
#   a plain start shows the 1120 x 760 window: title strip, border and the app cards (three in the
#   first row, one in the second), in the dark theme and, with the system's apps theme set to
#   light in the registry, in the light one;
#   the log file appears under the prefix's local application data;
#   the title strip's Maximize fills the work area: Windows gives the window the screen above its
#   taskbar as its client area (WINDOW_RECT.exe asks) and the program lays itself out to it, its
#   window buttons at the screen's right end and its footer above the taskbar; Restore brings back
#   1120 x 760;
#   a second start hands over to the first: the minimized window comes forward and the second
#   process exits 0;
#   Close with the close-to-tray setting (the default) hides the window and keeps the process
#   running with its notification-area icon; the icon's menu shows the window again ("Show") and
#   ends the program with 0 ("Quit"), which writes "app.ron" into the roaming application data;
#   Close with close-to-tray off (set in that file) ends the process with 0, and the file still
#   holds the setting after it.
# Wine without an X system tray shows the icons in a window of its own ("Wine System Tray"), placed
# by the window manager: the icon's right click is what TRAY_MENU.exe posts (the notification
# area's own message), and the menu the program opens is a real one, clicked as a person would.
# The window is drawn with the renderer ZL_WINE_RENDERER names (Direct3D 11 unless set; the
# renderer's backend variable, TOVIK_RENDER_BACKEND, picks another), as the log says.
# Screenshots of both themes are copied into ZL_WINE_SHOTS when that is set.
set -euo pipefail
program=$(readlink -f "${1:?program}")
version=${2:?version}
tray_menu=$(readlink -f "${3:?tray menu program}")
window_rect=$(readlink -f "${4:?window rectangle program}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../tools/testsupport/sh/common.sh"
own_network "" "$0" "$@"
own_display 1600x1200x24 "$0" "$@"

source "$here/check.sh"
source "$here/tray.sh"
renderer=${ZL_WINE_RENDERER:-Direct3D 11}
# The program's log names the renderer that draws the window, with the default filter.

# --version: the line and exit code 0.
# Its standard output alone: Wine's own complaints go to standard error.
"${wine[@]}" "$program" --version >"$work/run-version.log" 2>"$work/run-version-errors.log" || fail "--version ended with $?"
[ "$(tr -d '\r' <"$work/run-version.log")" = "zelvanor-launcher $version" ] ||
  fail "--version printed $(od -c "$work/run-version.log" | head -n 3)"
echo "ok: --version"

# The window as the screen shows it: 1120 x 760, the theme's background inside a one-point border,
# the title strip's bottom line and buttons, and the four cards below it in two rows.
check_window() {  # THEME
  local theme=$1 bg shot=$work/$1.png
  case "$theme" in dark) bg="18,19,22" ;; light) bg="242,241,238" ;; esac
  until_ok 120 shown || fail "$theme: no window"
  id=$(visible_window)
  geometry=$(xdotool getwindowgeometry "$id")
  echo "$geometry"
  grep -q "Geometry: 1120x760" <<<"$geometry" || fail "$theme: the window is not 1120 x 760"
  # Wait for the title strip's line and a card.
  drawn() {
    import -window "$id" "$shot" 2>/dev/null && [ "$(pixel "$shot" 6 100)" = "$bg" ] &&
      [ "$(pixel "$shot" 600 47)" != "$bg" ] && marked "$shot" 1000x400+60+200
  }
  until_ok 120 drawn || fail "$theme: the window is not drawn (inside $(pixel "$shot" 6 100), want $bg)"
  [ "$(identify -format %wx%h "$shot")" = "1120x760" ] || fail "$theme: the picture is $(identify -format %wx%h "$shot")"
  [ "$(pixel "$shot" 600 24)" = "$bg" ] || fail "$theme: the title strip is not the background"
  [ "$(pixel "$shot" 600 48)" = "$bg" ] || fail "$theme: the line under the title strip is thicker than a point"
  marked "$shot" 138x40+981+4 || fail "$theme: no window buttons at the right end of the title strip"
  for corner in "0 0" "1119 0" "0 759" "1119 759" "560 0" "0 380"; do
    # shellcheck disable=SC2086
    [ "$(pixel "$shot" $corner)" != "$bg" ] || fail "$theme: no border at $corner"
  done
  # The four apps' cards at 1120 points: three columns of 357 from x 20, the first row from y 118,
  # the second from 431, cut by the footer. Each card's picture and name (60 points below its top,
  # 20 in) stand out; the second row's other two places are the page alone.
  for card in "first row, left:20:118" "first row, middle:376:118" "first row, right:733:118" \
              "second row, left:20:431"; do
    IFS=: read -r where x y <<<"$card"
    marked "$shot" 200x60+$((x + 20))+$((y + 60)) || fail "$theme: no card in the $where"
  done
  for where in "second row, middle:400" "second row, right:755"; do
    ! marked "$shot" 320x260+${where##*:}+450 || fail "$theme: something in the ${where%%:*}, where no card is"
  done
  [ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS"; cp "$shot" "$ZL_WINE_SHOTS/$theme.png"; }
  echo "ok: the $theme window (inside $(pixel "$shot" 6 100), title line $(pixel "$shot" 600 47), border $(pixel "$shot" 0 0))"
}
# The window's own Close button, at the right end of the 48-point title strip.
press_close() { click 1097 24; }
# Maximize fills the work area, the 1600 x 1200 screen above its 48-pixel taskbar, as Windows and
# the program both see it; Restore undoes it.
check_maximize() {
  local shot=$work/maximized.png
  click 1050 24
  until_ok 30 sized 1600x1152 || fail "Maximize: the window is not 1600 x 1152 ($(xdotool getwindowgeometry "$id" | tail -n 1))"
  until_ok 30 windows_says "client 1600x1152 zoomed 1" ||
    fail "Maximize: Windows says \"$(windows_view)\", not \"client 1600x1152 zoomed 1\" (the window manager: $(xprop -id "$id" _NET_WM_STATE 2>&1))"
  # The layout follows: the window buttons at the screen's right end, the footer's text above the taskbar.
  laid_out() {
    import -window "$id" "$shot" 2>/dev/null && marked "$shot" 138x40+1461+4 && marked "$shot" 600x20+16+1124
  }
  until_ok 60 laid_out || fail "Maximize: the program did not lay itself out to the screen"
  [ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS"; cp "$shot" "$ZL_WINE_SHOTS/maximized.png"; }
  click 1530 24
  until_ok 30 sized 1120x760 || fail "Restore: the window is not 1120 x 760 ($(xdotool getwindowgeometry "$id" | tail -n 1))"
  until_ok 30 windows_says "client 1120x760 zoomed 0" ||
    fail "Restore: Windows says \"$(windows_view)\", not \"client 1120x760 zoomed 0\""
  echo "ok: Maximize fills the work area and Restore brings back 1120 x 760"
}

# --hidden: the process runs, no window shows.
start hidden --hidden
sleep 5
until_ok 60 test -f "$log_file" || fail "--hidden: no log file at $log_file"
alive || fail "--hidden: the program ended"
sleep 5
hidden || fail "--hidden showed a window"
stop_program
echo "ok: --hidden starts without a window; the log file is $log_file"

# Dark (the registry says nothing of the apps theme): the window, the hand-over, Close into the
# tray, the tray menu's Show and Quit.
start dark
check_window dark
[ -s "$log_file" ] || fail "no log file at $log_file"
grep -q "drawing with $renderer on " "$log_file" || fail "the log does not say the window is drawn with $renderer"
echo "ok: $(grep -o 'drawing with .*' "$log_file" | head -n 1)"
check_maximize
first=$app
xdotool windowminimize "$id"
until_ok 30 hidden || fail "the window did not minimize"
"${wine[@]}" "$program" >"$work/run-second.log" 2>&1 || fail "the second start ended with $?"
until_ok 60 shown || fail "the second start did not bring the first window forward"
[ "$(visible_window)" = "$id" ] || fail "a new window instead of the first one"
kill -0 "$first" 2>/dev/null || fail "the first program ended on the second start"
echo "ok: a second start hands over and exits 0"
until_ok 60 sh -c "xwininfo -id $id | grep -q IsViewable" || fail "the window is not viewable"
press_close
until_ok 60 hidden || fail "Close did not hide the window"
sleep 2
alive || fail "the program ended on Close with close-to-tray on"
# Close keeps the program running only once the notification area took its icon; a refused one
# is logged ("no tray icon").
if grep -q 'no tray icon' "$log_file"; then fail "no notification-area icon"; fi
echo "ok: Close keeps the program in the notification area"
tray_menu_item first
until_ok 60 shown || fail "the tray menu's Show did not show the window"
[ "$(visible_window)" = "$id" ] || fail "Show made a new window instead of showing the first one"
echo "ok: the tray menu's Show brings the window back"
until_ok 60 sh -c "xwininfo -id $id | grep -q IsViewable" || fail "the window is not viewable"
press_close
until_ok 60 hidden || fail "the second Close did not hide the window"
sleep 2
alive || fail "the program ended on the second Close"
tray_menu_item last
await_exit "the tray menu's Quit did not end the program"
[ "$code" = 0 ] || fail "Quit ended the program with $code"
# The settings are written on the way out.
test -f "$store" || fail "no app.ron at $store after Close and Quit"
grep -q 'close_to_tray: *true' "$store" || { cat "$store"; fail "app.ron holds no close_to_tray setting"; }
echo "ok: the tray menu's Quit ends the program with 0; app.ron is $store"

# Light, with close-to-tray off: Close ends the program with 0, the setting kept.
"${wine[@]}" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
  /v AppsUseLightTheme /t REG_DWORD /d 1 /f >/dev/null 2>&1 || fail "reg add failed"
sed -i 's/close_to_tray: *true/close_to_tray: false/' "$store"
rm -f "$store.bak"
start light
check_window light
until_ok 60 sh -c "xwininfo -id $id | grep -q IsViewable" || fail "the window is not viewable"
press_close
await_exit "Close with close-to-tray off did not end the program"
[ "$code" = 0 ] || fail "Close ended the program with $code"
grep -q 'close_to_tray: *false' "$store" || { cat "$store"; fail "app.ron lost the close_to_tray setting on the way out"; }
echo "ok: Close with close-to-tray off ends the program with 0"
echo "ok"
