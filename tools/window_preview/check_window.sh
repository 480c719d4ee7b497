#!/usr/bin/env bash
# check_window.sh PREVIEW THEME: opens the preview's empty scenario under Xvfb with a window
# manager and checks what a person sees first: the window at 1120 x 760, the theme's background
# inside its one-point border, the title strip's bottom line and window buttons, and the same
# picture in the preview's own --screenshot.
set -euo pipefail
preview=${1:?window_preview binary}
theme=${2:-dark}
source "$(dirname "$0")/xvfb_check.sh"
page_background "$theme"

start_window_manager

# A person's look: the window as the screen shows it.
"$preview" --scenario empty --theme "$theme" >"$work/log" 2>&1 &
pids+=($!)
wait_for_window
geometry=$(xdotool getwindowgeometry "$id")
echo "$geometry"
grep -q "Geometry: 1120x760" <<<"$geometry" || fail "wrong window size"
shot="$work/screen.png"
# The first frame of a window draws nothing (its fonts are made): wait for the title strip's line.
inside_ok() { import -window "$id" "$shot" 2>/dev/null && [ "$(pixel "$shot" 6 100)" = "$bg" ] && [ "$(pixel "$shot" 600 47)" != "$bg" ]; }
until_ok 60 inside_ok || fail "the background is not $bg: $(pixel "$shot" 6 100)"
check_picture() {  # FILE WHAT
  local f=$1 what=$2
  [ "$(identify -format %wx%h "$f")" = "1120x760" ] || fail "$what is $(identify -format %wx%h "$f")"
  [ "$(pixel "$f" 600 24)" = "$bg" ] || fail "$what: the title strip is not the background"
  [ "$(pixel "$f" 600 47)" != "$bg" ] || fail "$what: no line under the title strip"
  [ "$(pixel "$f" 600 48)" = "$bg" ] || fail "$what: the line under the title strip is thicker than a point"
  marked "$f" 138x40+981+4 || fail "$what: no window buttons at the right end of the title strip"
  for corner in "0 0" "1119 0" "0 759" "1119 759" "560 0" "0 380"; do
    # shellcheck disable=SC2086
    [ "$(pixel "$f" $corner)" != "$bg" ] || fail "$what: no border at $corner"
  done
  echo "$what: inside $(pixel "$f" 6 100), title line $(pixel "$f" 600 47), border $(pixel "$f" 0 0)"
}
check_picture "$shot" "the screen"
kill "${pids[-1]}" 2>/dev/null || true

# The preview's own picture of the same scenario.
"$preview" --scenario empty --theme "$theme" --screenshot "$work/own.png" >"$work/log" 2>&1 || fail "--screenshot failed"
check_picture "$work/own.png" "--screenshot"
echo "ok"
