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
if [ -z "${ZL_IN_XVFB:-}" ]; then
  exec env ZL_IN_XVFB=1 "$(dirname "$0")/../../apps/zelvanor-launcher/tests/xvfb/xvfb_session.sh" 1600x1200x24 "$0" "$preview" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
# Mesa's software renderer in the calling thread: see xvfb_check.sh.
export LP_NUM_THREADS=0
play() {  # NAME THEME
  timeout 120 "$preview" --scenario "$1" --theme "$2" --max-frames 120 >"$work/log" 2>&1
}
# LeakSanitizer's own tracer can crash at exit ("Tracer caught signal 11"), on the dynamic TLS
# bounds GCC 12's runtime misreads unless ASAN_OPTIONS holds intercept_tls_get_addr=0, as
# scripts/test sets it: that is the check failing to run, not a leak found, so in a run without
# it such a play is played again, up to four plays in all. A leak report or any other failure is not.
tracer_crashed() {
  grep -q 'LeakSanitizer has encountered a fatal error' "$work/log" && grep -q '^Tracer caught signal' "$work/log"
}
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
    if ! played "$name" "$theme"; then
      echo "FAIL: $name ($theme)"
      cat "$work/log"
      exit 1
    fi
  done
  echo "$name: played"
done
echo "ok"
