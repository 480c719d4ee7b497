#!/usr/bin/env bash
# check_window.sh GALLERY THEME: runs the gallery under Xvfb and checks that its window appears at
# 1120 x 760 and that a pixel inside its one-point frame has the theme's background colour.
set -euo pipefail
gallery=${1:?gallery binary}
theme=${2:-dark}
source "$(dirname "$(readlink -f "$0")")/../testsupport/sh/common.sh"
own_display 1280x1024x24 "$0" "$@"
case "$theme" in
  dark) want="18,19,22" ;;
  light) want="242,241,238" ;;
  *) echo "unknown theme $theme" >&2; exit 2 ;;
esac
begin_work
log_on_failure "gallery log" "$work/log"
"$gallery" --theme "$theme" >"$work/log" 2>&1 &
pids+=($!)
window_name='^Zelvanor gallery$'
until_ok 60 shown || fail "no window"
id=$(visible_window)
# A window that went meanwhile is followed once.
geometry=$(xdotool getwindowgeometry "$id" 2>/dev/null) || {
  follow_window
  geometry=$(xdotool getwindowgeometry "$id") || fail "the window $id is gone"
}
echo "$geometry"
grep -q "Geometry: 1120x760" <<<"$geometry" || fail "wrong window size"
# Let the first frames land (the first draws nothing), then read pixels of the window.
inside_ok() {
  import -window "$id" "$work/shot.png" 2>/dev/null && [ "$(pixel "$work/shot.png" 6 6)" = "$want" ]
}
until_ok 60 inside_ok || fail "inside: $(pixel "$work/shot.png" 6 6 2>/dev/null || echo none) (want $want)"
edge=$(pixel "$work/shot.png" 0 0)
echo "inside: $(pixel "$work/shot.png" 6 6) (want $want), frame: $edge"
[ "$edge" != "$want" ] || fail "the one-point frame is missing"
echo "ok"
