#!/usr/bin/env bash
# notify.sh PROGRAM.exe MSI_APP.exe HTTPS_PROBE.exe TRAY_MENU.exe: the Windows program resident
# in the notification area under Wine on Xvfb, against the loopback mirror of
# ../../xvfb/loopback_suite.py, in a network and mount namespace of its own:
# - Benlo 1.0.0 is installed (Wine's msiexec, before the program starts) and the mirror offers
#   1.1.0; started with --hidden, the program's first check finds the update in the background and
#   raises one desktop notification: a balloon on its own tray icon, the only icon it has, with no
#   other window of its own (Wine's notification area, without an X system tray, shows its icons
#   in a window of its own and the balloon beside it);
# - the tray menu's Show brings the window, its Quit ends the program with 0, and the settings
#   written on the way out record the version announced;
# - the reduced-motion wish comes from the user's registry (Control Panel\Desktop,
#   UserPreferencesMask): set off in the prefix before the start, on while the window is open.
# ZL_SHOTS=DIR keeps a screenshot of each step there; without it a failed run keeps them in
# ZL_FAILED_SHOTS.
set -euo pipefail
program=$(readlink -f "${1:?program}")
app_exe=$(readlink -f "${2:?msi_app.exe}")
probe_exe=$(readlink -f "${3:?https_probe.exe}")
tray_menu=$(readlink -f "${4:?tray_menu.exe}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../../tools/testsupport/sh/common.sh"
own_network m "$0" "$@"
own_display 1280x1024x24 "$0" "$@"
source "$here/wine.sh"
begin_program_flow notify 600
source "$here/../../xvfb/loopback.sh"
source "$here/suite.sh"
source "$here/../tray.sh"
watchdog "$flow_limit" "$work"

benlo_1_0={7A1C3E52-0B64-4D8F-9E21-3C5B7D9F1A01}
package "$app_exe" "$work/installed" Benlo 1.0.0 "$benlo_1_0" 7A1C3E52-0B64-4D8F-9E21-3C5B7D9F 0
package "$app_exe" "$work/fixtures" Benlo 1.1.0 "{7A1C3E52-0B64-4D8F-9E21-3C5B7D9F1A02}" 7A1C3E52-0B64-4D8F-9E21-3C5B7D9F 0
start_suite "$work/fixtures" "$probe_exe"
"${wine[@]}" msiexec /i "$(win_path "$work/installed/benlo-1.0.0-windows-x64.msi")" /qn ALLUSERS=1 ||
  fail "Benlo 1.0.0 did not install"
store="$profile/Roaming/io.github.quenz.zelvanor-launcher/data/app.ron"
desktop='HKCU\Control Panel\Desktop'
# Windows' default mask with "Animate controls and elements inside windows" off (0x02 of byte 5).
"${wine[@]}" reg add "$desktop" /v UserPreferencesMask /t REG_BINARY /d 9E1E078010000000 /f >/dev/null 2>&1 ||
  fail "reg add failed"

start_openbox "$work/wm.log"
screen() { import -window root "$shots/$1.png"; }
screen 0-before
"${wine[@]}" "$program" --hidden >"$work/run.log" 2>&1 &
app=$!
pids+=("$app")
until_ok 120 grep -q "release_info.json 200" "$work/server.log" || fail "the program never fetched the feed"

# Wine's notification area: a window of its own with a row of 20-point slots, one per icon.
tray_window=""
tray_shown() { tray_window=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n 1); [ -n "$tray_window" ]; }
until_ok 60 tray_shown || fail "no notification area with the program's icon"
eval "$(xdotool getwindowgeometry --shell "$tray_window")"
tray_x=$X tray_y=$Y tray_w=$WIDTH tray_h=$HEIGHT
# The balloon opens below the icon, where the screen was empty before.
balloon_box=200x60+0+$((tray_y + tray_h + 2))
balloon() { import -window root "$work/screen.png" 2>/dev/null && marked "$work/screen.png" "$balloon_box"; }
! marked "$shots/0-before.png" "$balloon_box" || fail "the screen was not empty where the balloon opens"
until_ok 120 balloon || { screen 1-failed; fail "no balloon below the notification area's icon"; }
cp "$work/screen.png" "$shots/1-balloon.png"
import -window "$tray_window" "$shots/1-tray.png"
# While the balloon shows, the program has one icon: the first slot holds it, every other is empty
# (above the balloon's pointer, which reaches into the second slot's lower half).
marked "$shots/1-tray.png" 20x20+0+0 || fail "no icon in the notification area"
for ((slot = 1; slot * 20 < tray_w; slot++)); do
  ! marked "$shots/1-tray.png" 20x9+$((slot * 20))+0 || fail "a second notification-area icon, in slot $((slot + 1))"
done
# The balloon is the tray icon's: the program made no window for it (its tray window and its
# hidden helper only, none viewable).
for w in $(xdotool search --onlyvisible --class 'zelvanor-launcher.exe' 2>/dev/null); do
  fail "the program shows a window of its own: $(xdotool getwindowname "$w") $(xdotool getwindowgeometry "$w" | tr '\n' ' ')"
done
! grep -q "notification:" "$log_file" || fail "the notification was refused: $(grep "notification:" "$log_file")"
echo "ok: the update found in the background is one balloon on the program's one tray icon (at $tray_x,$tray_y)"
no_balloon() { import -window root "$work/screen.png" 2>/dev/null && ! marked "$work/screen.png" "$balloon_box"; }
until_ok 60 no_balloon || fail "the balloon did not go"

# Show from the tray menu: the window, and the reduced-motion wish the registry holds.
tray_menu_item first
await_window
screen 2-shown
until_ok 60 grep -q "the desktop asks for less animation" "$log_file" || fail "the registry's wish for less animation was not read"
! grep -q "the desktop allows animation" "$log_file" || fail "animation was taken as allowed"
"${wine[@]}" reg add "$desktop" /v UserPreferencesMask /t REG_BINARY /d 9E1E078012000000 /f >/dev/null 2>&1 ||
  fail "reg add failed"
# The program looks again at its next frame a second or more after the last look; a window left
# alone draws one only every minute, so the pointer moves over it now and then, as a person's would.
animation_allowed() {
  xdotool mousemove --window "$id" $((300 + SECONDS % 2 * 40)) 300 >/dev/null 2>&1 || true
  grep -q "the desktop allows animation" "$log_file"
}
until_ok 60 animation_allowed || fail "the registry's change to animations on was not read"
echo "ok: the tray menu's Show brings the window; reduced motion follows the registry's mask, off then on"

# Close into the tray, then Quit from its menu: exit 0, the announced version recorded.
click 1097 24
until_ok 60 hidden || fail "Close did not hide the window"
sleep 2
tray_menu_item last
await_exit "the tray menu's Quit did not end the program"
[ "$code" = 0 ] || fail "Quit ended the program with $code"
grep -q 'benlo' "$store" && grep -q '1\.1\.0' "$store" || { cat "$store"; fail "app.ron does not record the version announced"; }
echo "ok: the tray menu's Quit ends the program with 0; app.ron records Benlo 1.1.0 as announced"
echo ok
