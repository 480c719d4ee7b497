#!/usr/bin/env bash
# run_scenarios.sh PREVIEW NAME...: each named scenario of the preview plays in the real window
# under Xvfb for 120 frames drawn without waiting and ends cleanly, in both themes.
# run_scenarios.sh --registered PREVIEW NAME...: the names are exactly the ones `--list` prints,
# so a scenario added to the preview is not left out of the runs.
set -euo pipefail
if [ "${1:-}" = --registered ]; then
  preview=${2:?window_preview binary}
  shift 2
  listed=$("$preview" --list | cut -d' ' -f1 | sort)
  registered=$(printf '%s\n' "$@" | sort)
  [ "$(wc -l <<<"$listed")" -ge 6 ] || { echo "FAIL: only $(wc -l <<<"$listed") scenarios"; exit 1; }
  if [ "$listed" != "$registered" ]; then
    echo "FAIL: the scenarios registered for the runs differ from the preview's list"
    diff <(echo "$listed") <(echo "$registered") || true
    exit 1
  fi
  echo "ok: $(wc -l <<<"$listed") scenarios"
  exit 0
fi
preview=${1:?window_preview binary}
shift
[ "$#" -gt 0 ] || { echo "FAIL: no scenario named"; exit 2; }
source "$(dirname "$(readlink -f "$0")")/../testsupport/sh/common.sh"
own_display 1600x1200x24 "$0" "$preview" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_home "$work"
# A play ends by itself after its 120 frames; the limit only stops one that hangs, well inside
# ctest's, and a play that fails says how it ended.
play() {  # NAME THEME
  local code=0
  timeout 280 "$preview" --scenario "$1" --theme "$2" --max-frames 120 >"$work/log" 2>&1 || code=$?
  case "$code" in
    0) return 0 ;;
    124) why="it drew its 120 frames for more than 280 s (stopped)" ;;
    *) why="it ended with $code$( [ "$code" -gt 128 ] && echo " (SIG$(kill -l $((code - 128))))")" ;;
  esac
  return 1
}
# LeakSanitizer's own tracer can crash at exit ("Tracer caught signal 11"), on the dynamic TLS
# bounds GCC 12's runtime misreads unless ASAN_OPTIONS holds intercept_tls_get_addr=0, as
# scripts/test sets it: that is the check failing to run, not a leak found, so in a run without
# it such a play is played again, up to four plays in all. A leak report or any other failure is not.
tracer_crashed() {
  grep -q 'LeakSanitizer has encountered a fatal error' "$work/log" && grep -q '^Tracer caught signal' "$work/log"
}
log_on_failure "preview log" "$work/log"
played() {  # NAME THEME
  local plays=1
  until play "$1" "$2"; do
    tracer_crashed && [ $plays -lt 4 ] || return 1
    echo "$1 ($2): the leak check's tracer crashed; played again"
    plays=$((plays + 1))
  done
}
for name in "$@"; do
  for theme in dark light; do
    played "$name" "$theme" || fail "$name ($theme): $why"
  done
  echo "$name: played"
done
echo "ok"
