#!/usr/bin/env bash
# install.sh PROGRAM FAKES FIXTURES [SCENARIO]: a new user at the real program's window under Xvfb
# with a window manager and the desktop fakes. A private network and mount namespace holds a
# loopback stand-in for the feed's mirror and GitHub (loopback_suite.py) with the hosts file and
# the trusted bundle bound over for a test CA. Scenarios:
# - install-uninstall (the default): Install on Orvo's card, a folder typed into the install
#   dialog, Install; the app lands in a folder of its own inside it; the card's "…" menu,
#   Uninstall…, Uninstall; the folder is gone.
# - older-version: the card's "…" menu, Choose version, the older release that only GitHub lists,
#   Install version, a typed folder, Install: that release lands.
# - mirror-down: the mirror's feed fails, so the check fails; once it is back, the toolbar's check
#   finds Orvo again.
# ZL_SHOTS=DIR keeps a screenshot of each step there.
set -euo pipefail
program=${1:?program}
fakes=${2:?desktop_fakes.py}
fixtures=${3:?fixtures folder with orvo-1.0.0.exe and orvo-0.9.0.exe}
scenario=${4:-install-uninstall}
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../tools/testsupport/sh/common.sh"
# A mount namespace too, for the bind mounts below.
own_network m "$0" "$@"
if [ -z "${ZL_IN_XVFB:-}" ]; then
  work=$(mktemp -d)
  export ZL_WORK=$work
  source "$here/loopback.sh"
  echo "127.0.0.1 localhost $LOOPBACK_HOSTS" >"$work/hosts"
  # shellcheck disable=SC2086
  test_authority "$work" $LOOPBACK_HOSTS
  mount --bind "$work/hosts" /etc/hosts
  mount --bind "$work/ca.pem" /etc/ssl/certs/ca-certificates.crt
  start_loopback_suite "$fixtures" "$work" "$work/server.log"
  server=$loopback_pid
  code=0
  on_own_display --bus 1280x1024x24 "$0" "$@" || code=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
  exit "$code"
fi

work=$ZL_WORK
shots=${ZL_SHOTS:-$work/shots}
mkdir -p "$shots"
pids=()
cleanup() {
  kill "${watchdog_pid:-}" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' TERM
log_on_failure "program log" "$work/log"
log_on_failure requests "$work/server.log"

private_home "$work"
watchdog 270 "$work"
export XDG_SESSION_TYPE=x11
fake() { /usr/bin/python3 "$fakes" "$@"; }

start_openbox "$work/wm.log"
fake watcher --log "$work/watcher.jsonl" --ready "$work/watcher.ready" &
pids+=($!)
fake notifications --log "$work/notify.jsonl" --ready "$work/notify.ready" &
pids+=($!)
until_ok 60 test -s "$work/watcher.ready" || fail "the fake watcher did not start"
until_ok 60 test -s "$work/notify.ready" || fail "the fake notification server did not start"

[ "$scenario" != mirror-down ] || touch "$work/server.log.mirror-down"
"$program" >"$work/log" 2>&1 &
app=$!
pids+=("$app")

managed() {
  xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' &&
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}
until_ok 60 shown || fail "no window"
id=$(visible_window)
until_ok 60 managed "$id" || fail "the window manager did not show the window"
# The clicks below are placed for the window's first size.
xdotool getwindowgeometry "$id" | grep -q "Geometry: 1120x760" || fail "the window is not 1120 x 760"

# Whether the window shows now what a click is aimed at: the -fx EXPRESSION is above one half at
# some pixel of the region. On a loaded machine the program draws seconds behind the clicks, and
# a click or a key that comes before its target is drawn goes elsewhere.
showing() {  # GEOMETRY EXPRESSION
  import -window "$id" "$work/look.png" 2>/dev/null &&
    [ "$(convert "$work/look.png" -crop "$1" +repage -fx "$2" -format '%[fx:int(255*maxima)]' info:)" -gt 128 ]
}
light='4*(min(r,min(g,b))-0.7)'  # white or nearly: not under a dialog's backdrop
blue='2*(b-r)'
red='r-g'

# The card menu's rows follow what the app can do at that moment (Open once the install is found,
# say), so its height, and where a row lands once the menu is moved up to fit, vary: its
# Uninstall… row is found by its red text in the menu's column, its middle in $uninstall_row.
menu_uninstall() {
  import -window "$id" "$work/look.png" 2>/dev/null || return 1
  menu_red=$(convert "$work/look.png" -crop 140x700+360+40 +repage -fx "($red) > 0.5 ? 1 : 0" -format '%@' info: 2>/dev/null) ||
    return 1
  [[ $menu_red =~ ^([0-9]+)x([0-9]+)\+[0-9]+\+([0-9]+)$ ]] || return 1
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} y=${BASH_REMATCH[3]}
  # One line of text, not an app's icon.
  [ "$w" -ge 30 ] && [ "$h" -ge 5 ] && [ "$h" -le 16 ] || return 1
  uninstall_row=$((40 + y + h / 2))
}

folder=$work/Apps
mkdir -p "$folder"
install_into() {  # the install dialog: its folder field, the typed folder, Install
  # The field is clicked once the dialog's Install button is drawn, and typed into once it shows
  # the focus ring: keys typed before that are lost.
  until_ok 60 showing 20x10+380+471 "$light" || { shot "$1-no-dialog" --if-shown; fail "no install dialog"; }
  click 560 362
  until_ok 30 showing 3x10+339+357 "$blue" || { shot "$1-no-focus" --if-shown; fail "the folder field took no focus"; }
  xdotool type --delay 20 "$folder"
  sleep 0.5
  shot "$1-typed"
  click 390 476
}
case $scenario in
install-uninstall)
  until_ok 60 grep -q "release_info.json 200" "$work/server.log" || fail "the program never fetched the feed"
  sleep 3
  # Orvo is the third card of the first row: its Install button, then the install dialog.
  until_ok 60 showing 20x10+790+390 "$light" || { shot 1-failed --if-shown; fail "no Install on Orvo's card"; }
  shot 1-card
  click 890 395
  shot 2-dialog
  # The field is empty, its placeholder the default folder: the folder is typed into it.
  install_into 3
  shot 4-downloading
  until_ok 120 test -f "$folder/orvo/orvo.exe" || { shot 5-failed --if-shown; fail "Orvo did not land in $folder/orvo"; }
  until_ok 60 grep -q "Orvo: successfully installed/updated to 1.0.0" "$work/log" || fail "no successful install logged"
  sleep 2
  shot 5-installed
  # Installed, Orvo's card leads the list: its "…" menu, then Uninstall… in it.
  until_ok 60 showing 60x8+40+135 "$blue" || { shot 6-failed --if-shown; fail "Orvo's card does not lead the list"; }
  # The menu opens beside its button, moved up so that all of it fits the window.
  click 340 395
  until_ok 30 menu_uninstall || {
    shot 6-failed --if-shown
    fail "no Uninstall… in the card's menu (red in the menu's column: ${menu_red:-none})"
  }
  shot 6-menu
  click 400 "$uninstall_row"
  until_ok 30 showing 20x10+700+425 "$red" || { shot 7-failed --if-shown; fail "no Uninstall button in the dialog"; }
  shot 7-uninstall
  click 714 430
  until_ok 60 sh -c "! test -e '$folder/orvo'" || { shot 8-failed --if-shown; fail "$folder/orvo is still there"; }
  sleep 2
  shot 8-removed
  [ -d "$folder" ] || fail "the chosen folder itself went too"
  ;;
older-version)
  until_ok 60 grep -q "release_info.json 200" "$work/server.log" || fail "the program never fetched the feed"
  sleep 3
  shot 1-card
  # Orvo's "…" menu, Choose version; its list comes from GitHub.
  click 1062 395
  shot 2-menu
  click 1000 430
  until_ok 30 grep -q "releases?per_page=100 200" "$work/server.log" || fail "no version list asked for"
  sleep 1
  shot 3-versions
  # The drop-down, then v0.9.0 in it: the check it forces finds that release on GitHub.
  click 540 358
  shot 4-list
  click 540 485
  sleep 3
  shot 5-chosen
  click 640 470
  shot 6-dialog
  install_into 7
  until_ok 120 test -f "$folder/orvo/version.txt" || { shot 8-failed --if-shown; fail "Orvo did not land in $folder/orvo"; }
  until_ok 60 grep -q "Orvo: successfully installed/updated to 0.9.0" "$work/log" || fail "no install of 0.9.0 logged"
  [ "$(cat "$folder/orvo/version.txt")" = 0.9.0 ] || fail "the wrong release landed"
  grep -q "v0.9.0/SHA256SUMS.txt 200" "$work/server.log" || fail "the checksum list was not read"
  sleep 2
  shot 8-installed
  ;;
mirror-down)
  until_ok 60 grep -q "release_info.json 503" "$work/server.log" || fail "the program never asked the mirror"
  until_ok 30 grep -q "local mirror unavailable" "$work/log" || fail "the failed mirror was not logged"
  sleep 3
  shot 1-failed
  # The mirror is back: the toolbar's check finds Orvo's release.
  rm "$work/server.log.mirror-down"
  click 37 83
  until_ok 60 grep -q "release_info.json 200" "$work/server.log" || fail "the check did not ask again"
  sleep 3
  shot 2-back
  ;;
*) fail "no scenario $scenario" ;;
esac
kill -0 "$app" 2>/dev/null || fail "the program ended"
kill -TERM "$app"
await_exit "SIGTERM did not end the program" 30
[ "$code" = 0 ] || fail "the program ended with $code"
echo ok
