#!/usr/bin/env bash
# accounts.sh PROGRAM.exe: two accounts of one Windows machine, each starting the program, under
# Wine on Xvfb with openbox in a network of their own. Two Wine prefixes stand in for the two
# accounts: they share the machine's loopback (the single-instance port is one for both, as on
# Windows), and each has a server of its own, so named objects are each prefix's own, as each
# account's session has its own. The first account's launcher holds the port:
#   the second account's start runs a launcher of its own, in a window of its own, and the first
#   account's window (minimized) stays as it is;
#   the second account's next start brings its own launcher's window forward and exits 0: one
#   launcher for each account, and the first account's window still stays as it is.
set -euo pipefail
program=$(readlink -f "${1:?program}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../tools/testsupport/sh/common.sh"
own_network "" "$0" "$@"
own_display 1600x1200x24 "$0" "$@"

# The first account's prefix is check.sh's; the second's is made here, with its own server.
source "$here/check.sh"
second=$work/second
before_end_work() { WINEPREFIX=$second wineserver -k >/dev/null 2>&1 || true; stop_wine; }
mkdir -p "$second"
WINEPREFIX=$second wineserver -p
WINEPREFIX=$second timeout 300 "${wine[@]}" wineboot -i >"$work/run-wineboot-second.log" 2>&1 || fail "wineboot failed (second)"

# The program's visible windows, one id a line.
windows() { xdotool search --onlyvisible --name '^Zelvanor Launcher$' 2>/dev/null | sort || true; }
count_is() { [ "$(windows | grep -c .)" = "$1" ]; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
minimized() { ! viewable "$1"; }

"${wine[@]}" "$program" >"$work/run-first.log" 2>&1 &
pids+=($!)
until_ok 120 count_is 1 || fail "the first account's window did not show"
first_window=$(windows)
xdotool windowminimize "$first_window"
until_ok 30 minimized "$first_window" || fail "the first account's window did not minimize"

WINEPREFIX=$second "${wine[@]}" "$program" >"$work/run-second.log" 2>&1 &
second_app=$!
pids+=("$second_app")
until_ok 120 count_is 1 || fail "the second account's start showed no window of its own"
second_window=$(windows)
[ "$second_window" != "$first_window" ] || fail "the second account's start showed the first account's window"
sleep 3
minimized "$first_window" || fail "the second account's start brought the first account's window forward"
kill -0 "$second_app" 2>/dev/null || fail "the second account's launcher ended"
echo "ok: the second account's start runs its own launcher; the first account's window stays minimized"

xdotool windowminimize "$second_window"
until_ok 30 minimized "$second_window" || fail "the second account's window did not minimize"
code=0
WINEPREFIX=$second timeout 120 "${wine[@]}" "$program" >"$work/run-second-again.log" 2>&1 || code=$?
[ "$code" = 0 ] || fail "the second account's next start ended with $code"
until_ok 60 viewable "$second_window" || fail "the second account's next start did not bring its launcher's window forward"
sleep 2
count_is 1 || fail "$(windows | grep -c .) windows show; one, the second account's, should"
minimized "$first_window" || fail "the second account's next start brought the first account's window forward"
echo "ok: the second account's next start hands over to its own launcher and exits 0; the first account's window stays minimized"
echo "ok"
