#!/usr/bin/env bash
# kill.sh backend_driver.exe FIXTURES: the backend of the Windows build killed at random moments
# of a portable update of 402 files under Wine, and an update refused while the installed copy
# runs (kill.py says what each run must leave), against the loopback mirror and GitHub of
# ../../xvfb/loopback_suite.py in a network and mount namespace of its own with the wineserver
# started inside it. FIXTURES holds tools/marker_app's orvo-VERSION.exe.
# ZL_KILL_RUNS sets the number of kills (default 20; each takes some 15 to 25 s on a loaded
# machine, and the other checks run beside it), ZL_KILL_SEED the seed (printed on a failure).
set -euo pipefail
driver_exe=$(readlink -f "${1:?backend_driver.exe}")
fixtures=$(readlink -f "${2:?fixtures}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../../tools/testsupport/sh/common.sh"
own_network m "$0" "$@"
# Only the order of the steps matters against a kill, not the flushes: the prefix in memory keeps
# the runs quick.
source "$here/wine.sh"
if [ -d /dev/shm ]; then begin_work -p /dev/shm; else begin_work; fi
for f in driver.log server.log wineboot.log; do log_on_failure "" "$work/$f" 60; done
source "$here/../../xvfb/loopback.sh"
watchdog 1400 "$work"

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY DISPLAY
echo "127.0.0.1 localhost $LOOPBACK_HOSTS" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# shellcheck disable=SC2086
test_authority "$work/test" $LOOPBACK_HOSTS
export LOOPBACK_FILES=400
start_loopback_suite "$fixtures" "$work/test" "$work/server.log"
pids+=("$loopback_pid")
start_wine "$work/prefix"
seed=${ZL_KILL_SEED:-$RANDOM}
/usr/bin/python3 "$here/kill.py" "$work" "$WINEPREFIX" "$driver_exe" "$work/test/ca.pem" \
  "${ZL_KILL_RUNS:-20}" "$seed" -- "${wine[@]}" || fail "the kill runs failed (seed $seed)"
echo ok
