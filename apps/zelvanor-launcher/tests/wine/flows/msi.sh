#!/usr/bin/env bash
# msi.sh PROGRAM.exe MSI_APP.exe HTTPS_PROBE.exe: a Windows Installer app, whole, through the
# Windows program's window under Wine as a person clicks, against the loopback mirror of
# ../../xvfb/loopback_suite.py offering Benlo and Castren as ".msi" packages (built here with
# wixl around MSI_APP.exe), in a network and mount namespace of its own with the wineserver
# started inside it:
# - Castren's install holds Wine's msiexec in the installer's turn (its package runs the program
#   as a gate until the test lets it go); Benlo's install meanwhile waits for the turn ("Waiting"
#   on its card, no msiexec of its own), then runs once Castren's has ended;
#   Benlo 1.1.0's package holds its msiexec at a gate of its own too, while its arguments are read;
# - detection finds Benlo through its Windows Installer registration (the card's "Open"), and
#   Open starts the installed program;
# - the mirror publishes Benlo 1.1.0, the toolbar's check finds it, Update runs its package over
#   the registered copy, for the machine as it is registered and into the program's folder (the
#   major upgrade leaves one registration, of 1.1.0), and Open starts the updated program;
# - the card's "…" menu's Uninstall runs msiexec /x: the registration and the App Paths entry go,
#   Castren's stays.
# Wine's msiexec has left an app's program file behind after /x (the landed suite's package, with
# the program in a subfolder); whether it does here is recorded, not bent. A Windows Installer
# install writes no "installed.json" record.
# ZL_SHOTS=DIR keeps a screenshot of each step there; without it a failed run keeps them in
# ZL_FAILED_SHOTS.
set -euo pipefail
program=$(readlink -f "${1:?program}")
app_exe=$(readlink -f "${2:?msi_app.exe}")
probe_exe=$(readlink -f "${3:?https_probe.exe}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../../tools/testsupport/sh/common.sh"
own_network m "$0" "$@"
own_display 1280x1024x24 "$0" "$@"
source "$here/wine.sh"
begin_program_flow msi 900
source "$here/../../xvfb/loopback.sh"
source "$here/suite.sh"
watchdog "$flow_limit" "$work"

# The packages: Benlo 1.0.0 and 1.1.0 (one upgrade code), Castren 1.0.0 with the installer's gate.
benlo_1_0={7A1C3E52-0B64-4D8F-9E21-3C5B7D9F1A01}
benlo_1_1={7A1C3E52-0B64-4D8F-9E21-3C5B7D9F1A02}
castren={7A1C3E52-0B64-4D8F-9E21-3C5B7D9F1A03}
package "$app_exe" "$work/fixtures" Benlo 1.0.0 "$benlo_1_0" 7A1C3E52-0B64-4D8F-9E21-3C5B7D9F 0
# The update holds its msiexec at a gate of its own, so that its arguments are read from a process
# that is still there: ungated, Wine's msiexec can end before a look finds it.
update_gate='C:\zl-update-gate'
package "$app_exe" "$work/fixtures" Benlo 1.1.0 "$benlo_1_1" 7A1C3E52-0B64-4D8F-9E21-3C5B7D9F 1 "$update_gate"
package "$app_exe" "$work/fixtures" Castren 1.0.0 "$castren" 7A1C3E52-0B64-4D8F-9E21-3C5B7D9E 1
start_suite "$work/fixtures" "$probe_exe"
programs=$WINEPREFIX/drive_c/Program\ Files/Zelvanor
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
app_paths='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths'
unregistered() { ! "${wine[@]}" reg query "$1" >/dev/null 2>&1; }  # KEY

start_openbox "$work/wm.log"
"${wine[@]}" "$program" >"$work/run.log" 2>&1 &
app=$!
pids+=("$app")
await_window
until_ok 120 grep -q "release_info.json 200" "$work/server.log" || fail "the program never fetched the feed"
sleep 3
shot 1-cards

# The cards in name order: Benlo first, Castren second; a card's main button and its "…".
benlo_x=177
castren_x=533
install_with_default_folder() {  # X NAME
  click "$1" 395
  shot "$2-dialog"
  # The folder field left empty: the Windows Installer's own folder under Program Files.
  click 390 476
}
# The command lines of this prefix's processes matching PATTERN, none of another run's (Wine
# starts a Windows process as no child of its parent; each keeps the prefix in its environment).
started() {  # PATTERN
  local pid
  for pid in $(pgrep -f -- "$1" || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null && echo
  done
}
msiexec_of() { started "msiexec.exe /i .*$1"; }
gated() { [ -n "$(started "--gate")" ]; }

# Castren's install holds the installer's turn at its gate.
install_with_default_folder "$castren_x" 2-castren
until_ok 120 gated || { shot 3-failed --if-shown; fail "Castren's installer did not reach its gate"; }
shot 3-castren-installing
# Benlo's install waits for the turn: its download is ready, no msiexec of its own starts.
install_with_default_folder "$benlo_x" 4-benlo
until_ok 120 grep -q "Benlo: download ready .*running installer" "$log_file" || fail "Benlo's download did not finish"
for _ in $(seq 1 50); do
  running=$(msiexec_of benlo-1.0.0)
  [ -z "$running" ] || fail "Benlo's msiexec ran while Castren's held the turn: $running"
  sleep 0.1
done
gated || fail "Castren's installer left its gate by itself"
shot 5-benlo-waiting
echo "ok: Benlo's install waits for the installer's turn Castren's holds"
touch "$WINEPREFIX/drive_c/zl-installer-gate"
until_ok 180 grep -q "Benlo: successfully installed/updated to 1.0.0" "$log_file" || { shot 6-failed --if-shown; fail "Benlo 1.0.0 was not installed"; }
grep -n "successfully installed/updated" "$log_file" | head -n 1 | grep -q "Castren:" ||
  fail "Benlo's install ended before Castren's, which held the turn"
sleep 3
shot 6-installed

# What Wine's msiexec registered, and what the launcher found through it.
reg_value "$uninstall\\$benlo_1_0" DisplayVersion | grep -qx 1.0.0 || fail "no Uninstall record of Benlo 1.0.0"
reg_value "$uninstall\\$benlo_1_0" Publisher | grep -qx Zelvanor || fail "Benlo's Uninstall record names another publisher"
exe='C:\Program Files\Zelvanor\Benlo\benlo.exe'
"${wine[@]}" reg query "$app_paths\\benlo.exe" /ve 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *${exe//\\/\\\\}$" ||
  fail "Benlo's App Paths entry is not $exe"
[ -f "$programs/Benlo/benlo.exe" ] || fail "Benlo's program is not under Program Files"
# Nothing installed: the launcher installs for the machine (ALLUSERS=1), where the product key lands.
packed() {  # {GUID}: the code as Windows Installer names its keys
  local hex=${1//[\{\}-]/} out="" i
  rev4() { echo "$1" | rev; }
  out=$(rev4 "${hex:0:8}")$(rev4 "${hex:8:4}")$(rev4 "${hex:12:4}")
  for ((i = 16; i < 32; i += 2)); do out+=${hex:i+1:1}${hex:i:1}; done
  echo "$out"
}
! unregistered "HKLM\\Software\\Classes\\Installer\\Products\\$(packed "$benlo_1_0")" ||
  fail "Benlo is not registered for the machine"
! grep -qs '"benlo"' "$record" || fail "installed.json holds a record of the Windows Installer copy"
echo "ok: Castren, then Benlo 1.0.0 installed by msiexec; found through its registration; no installed.json record"

# Open starts the registered program.
started_again() { [ "$(grep -cxF "$exe" "$marker" 2>/dev/null)" -ge 2 ]; }
click "$benlo_x" 395
until_ok 60 grep -qsxF "$exe" "$marker" || { shot 7-failed --if-shown; fail "Open did not start $exe"; }
echo "ok: Open started $exe"

# The mirror publishes Benlo 1.1.0; the toolbar's check finds it; Update runs its package.
touch "$work/server.log.newer"
fetched=$(grep -c "release_info.json 200" "$work/server.log")
click 37 83
until_ok 60 sh -c "[ \$(grep -c 'release_info.json 200' '$work/server.log') -gt $fetched ]" || fail "the check did not ask the mirror"
sleep 3
shot 8-update-offered
click "$benlo_x" 395
# The registry's scope lookup found the machine's registration: the package runs for the machine,
# into the program's folder.
update_run=""
update_seen() { update_run=$(msiexec_of benlo-1.1.0); [ -n "$update_run" ]; }
until_ok 120 update_seen || { shot 9-failed --if-shown; fail "no msiexec for Benlo 1.1.0"; }
grep -qF "ALLUSERS=1" <<<"$update_run" || fail "the update did not run for the machine: $update_run"
# (Wine shows a process's arguments split, the quotes gone.)
grep -qE '(^| )INSTALLFOLDER="?C:\\Program Files\\Zelvanor\\Benlo"?( |$)' <<<"$update_run" ||
  fail "the update did not go into the program's folder: $update_run"
touch "$WINEPREFIX/drive_c/zl-update-gate"
until_ok 180 grep -q "Benlo: successfully installed/updated to 1.1.0" "$log_file" || { shot 9-failed --if-shown; fail "Benlo was not updated to 1.1.0"; }
grep -q "Benlo: starting update to 1.1.0" "$log_file" || fail "the install over the registered copy was not an update"
reg_value "$uninstall\\$benlo_1_1" DisplayVersion | grep -qx 1.1.0 || fail "no Uninstall record of Benlo 1.1.0"
unregistered "$uninstall\\$benlo_1_0" || fail "the major upgrade left Benlo 1.0.0 registered"
sleep 3
shot 9-updated
click "$benlo_x" 395
until_ok 60 started_again || { shot 10-failed --if-shown; fail "Open did not start the updated program"; }
echo "ok: Benlo updated to 1.1.0 over its registration, one registration left, Open starts it"

# Uninstall from the card's "…" menu: msiexec /x.
click 340 395
shot 11-menu
# Beside the button: the menu is taller than the room under or over it.
click 370 552
shot 12-uninstall
click 714 430
until_ok 180 unregistered "$uninstall\\$benlo_1_1" || { shot 13-failed --if-shown; fail "Benlo 1.1.0 is still registered"; }
sleep 3
shot 13-removed
unregistered "$app_paths\\benlo.exe" || fail "Benlo's App Paths entry is left"
reg_value "$uninstall\\$castren" DisplayVersion | grep -qx 1.0.0 || fail "removing Benlo took Castren's registration"
if [ -e "$programs/Benlo/benlo.exe" ]; then
  echo "ok: msiexec /x removed Benlo's registration; Wine left $exe behind (Windows removes it)"
else
  echo "ok: msiexec /x removed Benlo's registration and its program, as on Windows"
fi
echo ok
