#!/usr/bin/env bash
# portable.sh PROGRAM.exe https_probe.exe FIXTURES [profile]: a person at the Windows program's window under
# Wine on Xvfb with openbox, clicking as a person does, with a portable app from start to end,
# against the loopback mirror and GitHub of ../../xvfb/loopback_suite.py in a network and mount
# namespace of its own (the wineserver started inside it). FIXTURES holds orvo-VERSION.exe for
# 0.9.0, 1.0.0 and 1.1.0 (tools/marker_app: each writes "VERSION started" to ZL_MARKER_FILE).
# Each release's ZIP also holds a file whose name alone passes 260 characters (`long_entry`), so
# the install, the update and the removal go past MAX_PATH, as Windows refuses without the
# extended-length form and the long-paths policy off (its default). Run with ZL_WINE_USER naming
# an account outside ASCII, the profile folder (where the program's staging, records and logs
# are) carries those letters; with "profile", the install leaves the folder field empty and Orvo
# goes into the program's own folder for apps in that profile (%LOCALAPPDATA%\Zelvanor
# Launcher\apps), so that every path the program opens, shows and records carries them too.
# The steps, each followed by a look at "installed.json" and at the registry's Uninstall keys
# (a portable copy is known by its record alone and registers nothing with Windows):
#   the check at start finds Orvo 1.0.0; Install on its card, a folder typed into the install
#   dialog under the prefix's drive C:, Install: it lands in C:\Apps\orvo;
#   Open on its card starts it; the card's menu, Show in Explorer, opens the folder's window;
#   the mirror publishes 1.1.0, the toolbar's check finds it, Update on the card installs it;
#   the card's menu, Choose version, 0.9.0: going back is not offered over a portable copy
#   ("Install version v0.9.0" is disabled, "Going back to an older version of Orvo isn't
#   available for this kind of install yet." beside it), a click on it starts no job, and 1.1.0
#   stays whole and recorded; Escape closes the dialog;
#   the card's menu, Uninstall…, Uninstall: its folder goes, C:\Apps stays, the record goes;
#   with nothing installed, the card's menu, Choose version, 0.9.0, Install version and the
#   install dialog, which offers the folder of the first install again, put 0.9.0 there;
#   Uninstall again.
# ZL_SHOTS=DIR keeps a screenshot of each step there (they are kept in any case on failure, in
# the test's output folder named by the failure message).
set -euo pipefail
program=$(readlink -f "${1:?program}")
probe_exe=$(readlink -f "${2:?https_probe.exe}")
fixtures=$(readlink -f "${3:?fixtures}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../../tools/testsupport/sh/common.sh"
own_network m "$0" "$@"
own_display 1600x1200x24 "$0" "$@"

source "$here/wine.sh"
begin_program_flow portable 1200
log_on_failure "program log" '${log_file:-}' 80
log_on_failure "program output" "$work/run.log" 40
log_on_failure requests "$work/server.log"
log_on_failure installed.json '${record_file:-}'
source "$here/../../xvfb/loopback.sh"
watchdog "$flow_limit" "$work"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

echo "127.0.0.1 localhost $LOOPBACK_HOSTS" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# shellcheck disable=SC2086
test_authority "$work/test" $LOOPBACK_HOSTS
# 277 characters, most of them the file's own name: Wine 8's GetFinalPathNameByHandleW reads a
# name into a buffer of MAX_PATH and answers ERROR_MORE_DATA past it, which Windows does not, and
# the install resolves each file's folder with it; so the folders stay shorter than that here.
long_entry=data/level-0-of-a-folder-path-past-the-old-limit/$(printf 'a-file-whose-name-alone-is-long-%.0s' 1 2 3 4 5 6 7).txt
export LOOPBACK_LONG=$long_entry
start_loopback_suite "$fixtures" "$work/test" "$work/server.log"
pids+=("$loopback_pid")

start_wine "$work/prefix"
# The program runs on the store road, as on Windows.
trust_root "$probe_exe" "$work/test/ca.pem"
find_profile
# Where Orvo goes: C:\Apps, typed, or the program's own folder in the profile.
if [ "${4:-}" = profile ]; then
  apps="$profile/Local/Zelvanor Launcher/apps"
  apps_win="C:\\users\\$user\\AppData\\Local\\Zelvanor Launcher\\apps"
else
  apps=$WINEPREFIX/drive_c/Apps
  apps_win='C:\Apps'
  mkdir -p "$apps"
fi
marker=$work/marker.txt
export ZL_MARKER_FILE
ZL_MARKER_FILE=$(win_path "$marker")

start_openbox "$work/wm.log"
"${wine[@]}" "$program" >"$work/run.log" 2>&1 &
app=$!
pids+=("$app")

until_ok 180 shown || fail "no window"
id=$(visible_window)
until_ok 60 sh -c "xwininfo -id $id | grep -q IsViewable" || fail "the window is not viewable"
xdotool getwindowgeometry "$id" | grep -q "Geometry: 1120x760" || fail "the window is not 1120 x 760"
# Drawn once the cards' row holds something.
drawn() { import -window "$id" "$work/look.png" 2>/dev/null && marked "$work/look.png" 1000x400+60+200; }
until_ok 180 drawn || fail "the window is not drawn"

# installed.json's record of Orvo: VERSION, or "none".
record_is() {  # VERSION|none
  record_file=$(find "$profile" -name installed.json 2>/dev/null | head -n 1)
  /usr/bin/python3 - "${record_file:-}" "$1" "$long_entry" "$apps_win" <<'PY'
import json, sys
path, want, long_entry, apps_folder = sys.argv[1:5]
try:
    apps = json.load(open(path)).get("apps", {}) if path else {}
except (OSError, ValueError):
    sys.exit(1)
r = apps.get("orvo")
if want == "none":
    sys.exit(0 if r is None else 1)
def plain(p):  # the record may keep the extended-length form, and the ZIP's slashes
    p = p.lower().replace("/", "\\")
    return p[4:] if p.startswith("\\\\?\\") else p
folder = apps_folder.lower() + "\\orvo\\"
files = [plain(f) for f in (r or {}).get("files", [])]
ok = (r is not None and r.get("version") == want and r.get("kind") == "PortableZip"
      and plain(r.get("path", "")) == folder + "orvo.exe"
      and sorted(files) == sorted(folder + f for f in ("orvo.exe", "data\\noise.bin", "version.txt", long_entry.replace("/", "\\"))))
sys.exit(0 if ok else 1)
PY
}
# Nothing of Orvo among the Uninstall keys of the user and of the computer (both views).
no_uninstall_entry() {
  local key found=""
  for key in 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
             'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
             'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'; do
    found+=$("${wine[@]}" reg query "$key" /s 2>/dev/null | tr -d '\r' | grep -i orvo || true)
  done
  [ -z "$found" ] || fail "an Uninstall entry for Orvo: $found"
}
installed() {  # VERSION STEP
  until_ok 180 test -f "$apps/orvo/orvo.exe" || { shot "$2-failed" --if-shown; fail "Orvo did not land in $apps_win\\orvo"; }
  until_ok 180 grep -qs "Orvo: successfully installed/updated to $1" "$log_file" || { shot "$2-failed" --if-shown; fail "no install of $1 logged"; }
  until_ok 60 record_is "$1" || fail "installed.json does not record Orvo $1 in $apps_win\\orvo"
  [ "$(cat "$apps/orvo/version.txt")" = "$1" ] || fail "the folder holds $(cat "$apps/orvo/version.txt"), not $1"
  [ "$(cat "$apps/orvo/$long_entry" 2>/dev/null)" = "$1" ] || fail "the entry past 260 characters does not hold $1"
  no_uninstall_entry
  sleep 2
  shot "$2-installed"
  echo "ok: Orvo $1 in $apps_win\\orvo, recorded, no Uninstall entry"
}

# Check: the feed at start.
until_ok 180 grep -q "release_info.json 200" "$work/server.log" || fail "the program never fetched the feed"
sleep 3
shot 1-card
record_is none || fail "installed.json records Orvo before any install"

# Install: Orvo's card, the install dialog, a typed folder.
click 890 395
shot 2-dialog
if [ "${4:-}" != profile ]; then
  click 560 362
  xdotool type --delay 40 'C:\Apps'
  sleep 0.5
  shot 3-typed
fi
click 390 476
installed 1.0.0 4

# Open: installed, Orvo's card leads the list; its first button starts it.
click 168 395
until_ok 120 grep -qsx "1.0.0 started" "$marker" || { shot 5-failed --if-shown; fail "Open did not start Orvo 1.0.0"; }
record_is 1.0.0 || fail "installed.json changed when Orvo was opened"
echo "ok: Open started Orvo 1.0.0, the record unchanged"

# Show in Explorer: the card's menu; Explorer opens the folder's window, named after it, which
# the window manager then closes.
folder_window() { xdotool search --onlyvisible --name '^orvo$' 2>/dev/null | head -n 1 || true; }
folder_shown() { [ -n "$(folder_window)" ]; }
folder_gone() { [ -z "$(folder_window)" ]; }
! folder_shown || fail "a window named orvo before Show in Explorer"
click 340 395
shot 5-menu
click 370 459
until_ok 60 folder_shown || { shot 5-failed --if-shown; fail "Show in Explorer opened no window of $apps_win\\orvo"; }
timeout 20 import -window "$(folder_window)" "$shots/5-folder.png" || true
! grep -q "Couldn't show it" "$log_file" || fail "Show in Explorer failed: $(grep "Couldn't show it" "$log_file")"
xdotool windowactivate --sync "$(folder_window)" key --clearmodifiers alt+F4
until_ok 30 folder_gone || fail "the folder's window stayed"
echo "ok: Show in Explorer opened the window of $apps_win\\orvo"

# Update: the mirror publishes 1.1.0; the toolbar's check finds it; Update on the card.
touch "$work/server.log.newer"
lines=$(grep -c "release_info.json 200" "$work/server.log")
click 37 83
until_ok 120 sh -c "[ \$(grep -c 'release_info.json 200' '$work/server.log') -gt $lines ]" || fail "the check did not ask the mirror"
sleep 3
shot 6-update
click 168 395
installed 1.1.0 7

# An older version: the card's menu, Choose version, 0.9.0 in the list. The backend cannot take a
# portable copy back, so "Install version v0.9.0" is disabled: a click on it starts no job and
# changes nothing. Escape closes the dialog, which puts the latest release back as the choice.
click 340 395
shot 8-menu
# The menu of an installed app is taller than the room under or over its button: it shows beside it.
click 370 339
until_ok 60 sh -c "grep -q 'releases?per_page=100 200' '$work/server.log'" || { shot 9-failed --if-shown; fail "no version list asked for"; }
sleep 2
shot 9-versions
choose_0_9_0() {  # STEP: the drop-down, 0.9.0 in its list, and the forced check that follows
  click 540 358
  shot "$1-list"
  click 540 512
  sleep 3
  shot "$1-chosen"
}
choose_0_9_0 10
jobs=$(grep -c "Orvo: starting install/update job" "$log_file" || true)
click 640 470
sleep 5
shot 12-not-offered
[ "$(grep -c "Orvo: starting install/update job" "$log_file" || true)" = "$jobs" ] || fail "going back over a portable copy was offered: Install version started a job"
! grep -q "v0.9.0/orvo-0.9.0" "$work/server.log" || fail "the older release was downloaded"
record_is 1.1.0 || fail "installed.json no longer records Orvo 1.1.0"
[ "$(cat "$apps/orvo/version.txt")" = 1.1.0 ] || fail "$apps_win\\orvo changed"
no_uninstall_entry
xdotool key --window "$id" Escape
sleep 2
echo "ok: going back to 0.9.0 over the portable copy not offered, 1.1.0 whole and recorded"

uninstall() {  # STEP
  click 340 395
  shot "$1-menu"
  click 370 552
  shot "$1-uninstall"
  click 714 430
  until_ok 120 sh -c "! test -e '$apps/orvo'" || { shot "$1-failed" --if-shown; fail "$apps_win\\orvo is still there"; }
  [ -d "$apps" ] || fail "$apps_win itself went too"
  until_ok 60 record_is none || fail "installed.json still records Orvo"
  no_uninstall_entry
  sleep 2
  shot "$1-removed"
  echo "ok: uninstalled: $apps_win\\orvo gone, $apps_win kept, no record, no Uninstall entry"
}
# Uninstall: the card's menu, Uninstall…, Uninstall.
uninstall 13

# With nothing installed an older version installs fresh: Orvo's card (third again) and its menu,
# under its button this time, Choose version, 0.9.0, Install version; the install dialog asks for
# the folder and offers the one given for Orvo before.
click 1052 395
shot 14-menu
click 1010 434
sleep 2
choose_0_9_0 15
click 640 470
shot 15-dialog
click 390 476
installed 0.9.0 16
grep -q "v0.9.0/SHA256SUMS.txt 200" "$work/server.log" || fail "the checksum list was not read"
uninstall 17
kill -0 "$app" 2>/dev/null || fail "the program ended"
echo ok
