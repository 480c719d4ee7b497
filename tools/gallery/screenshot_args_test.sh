#!/usr/bin/env bash
# screenshot_args_test.sh SCRIPT: scripts/screenshot's options in any order, refusals with a usage
# line and exit code 2, and no file ever written for a refused or help call (dry runs only).
set -euo pipefail
script=${1:?scripts/screenshot}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
check() {  # WANT_CODE WANT_OUTPUT ARGS...: the dry run's exit code and a text its output holds
  local want_code=$1 want=$2 code=0 got
  shift 2
  got=$(ZL_SCREENSHOT_DRY_RUN=1 "$script" "$@" 2>&1) || code=$?
  if [ "$code" != "$want_code" ] || ! grep -qF -- "$want" <<<"$got"; then
    echo "FAIL: screenshot $* -> $code: $got (want $want_code and '$want')"
    failed=1
  fi
}
check 0 "theme=light page=widgets scenario= size= out=build/gallery-widgets-light.png" --page widgets --theme light
check 0 "theme=light page=widgets scenario= size= out=build/gallery-widgets-light.png" --theme light --page widgets
check 0 "theme=light page=sheets scenario= size= out=shot.png" shot.png --theme=light --page=sheets
check 0 "theme=dark page=styles scenario= size= out=build/gallery-dark.png"
check 0 "theme=dark page= scenario=empty size=900x600 out=build/preview-empty-dark.png" --size 900x600 --scenario empty
check 0 "usage: scripts/screenshot" --help
check 0 "usage: scripts/screenshot" --theme light -h
check 2 "unknown theme 'blue'" --theme blue
check 2 "unknown page 'all'" --page all
check 2 "unknown option '--them'" --them light
check 2 "unknown option '-x'" -x
check 2 "--theme needs a value" --theme
check 2 "--theme needs a value, not '--page'" --theme --page widgets
check 2 "one output file at most" a.png b.png
check 2 "unknown option '--help.txt'" --help.txt
check 2 "must end in .png" shot.txt
check 2 "must not look like an option" -- --help.png
check 2 "must not look like an option" -- build/-x.png
check 2 "--page and --scenario exclude each other" --page widgets --scenario empty
check 2 "unknown scenario" --scenario '../x'
check 2 "--size is WIDTHxHEIGHT" --scenario empty --size big
check 2 "--size goes with --scenario" --size 900x600
check 2 "usage: scripts/screenshot" --bogus
# Nothing was written: not a file named like an option, not a build folder.
if [ -n "$(ls -A)" ]; then
  echo "FAIL: files were written: $(ls -A)"
  failed=1
fi
[ "$failed" = 0 ] && echo "ok"
exit "$failed"
