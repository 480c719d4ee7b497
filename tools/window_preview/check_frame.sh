#!/usr/bin/env bash
# check_frame.sh PREVIEW THEME: the frameless window under Xvfb with a window manager, used as a
# person would: a drag on the title bar moves it, a drag from the bottom-right corner grows it, a
# double-click on the bar maximizes it (and the border goes); the footer strip's line, a toast's
# box at the bottom right, and the toolbar's second row in a narrow window.
set -euo pipefail
preview=${1:?window_preview binary}
theme=${2:-dark}
if [ -z "${ZL_IN_XVFB:-}" ]; then
  exec env ZL_IN_XVFB=1 xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi
case "$theme" in
  dark) bg="18,19,22" ;;
  light) bg="242,241,238" ;;
  *) echo "unknown theme $theme" >&2; exit 2 ;;
esac
source "$(dirname "$0")/xvfb_check.sh"
geometry() {  # ID: "X Y W H"
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

start_window_manager

open_preview() {  # SCENARIO [ARGS...]: sets $id
  "$preview" --scenario "$1" --theme "$theme" "${@:2}" >"$work/log" 2>&1 &
  pids+=($!)
  until_ok 60 sh -c '[ -n "$(xdotool search --onlyvisible --name "^Zelvanor Launcher$" 2>/dev/null | head -n 1)" ]' ||
    fail "no window for $1"
  id=$(xdotool search --onlyvisible --name "^Zelvanor Launcher$" | head -n 1)
  sleep 1
}
close_preview() {
  kill "${pids[-1]}" 2>/dev/null || true
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
  until_ok 20 sh -c '[ -z "$(xdotool search --onlyvisible --name "^Zelvanor Launcher$" 2>/dev/null)" ]' || true
}
shot="$work/screen.png"

# Moving and resizing by hand.
open_preview apps
read -r x y w h < <(geometry "$id")
echo "opened at $x,$y ${w}x$h"
xdotool mousemove $((x + 600)) $((y + 24)) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((x + 600 + step * 10)) $((y + 24 + step * 8)); sleep 0.05; done
xdotool mouseup 1
sleep 0.5
read -r x2 y2 w2 h2 < <(geometry "$id")
echo "after the drag on the bar: $x2,$y2 ${w2}x$h2"
[ "$x2" -ge $((x + 80)) ] && [ "$y2" -ge $((y + 60)) ] || fail "the drag did not move the window"
[ "${w2}x$h2" = "${w}x$h" ] || fail "the drag changed the size"
xdotool mousemove $((x2 + w2 - 2)) $((y2 + h2 - 2)) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((x2 + w2 - 2 + step * 6)) $((y2 + h2 - 2 + step * 4)); sleep 0.05; done
xdotool mouseup 1
sleep 0.5
read -r x3 y3 w3 h3 < <(geometry "$id")
echo "after the drag from the corner: $x3,$y3 ${w3}x$h3"
[ "$w3" -ge $((w2 + 40)) ] && [ "$h3" -ge $((h2 + 25)) ] || fail "the corner did not resize the window"
[ "$x3,$y3" = "$x2,$y2" ] || fail "the resize moved the window"
# The footer strip: 34 points high over the bottom, its line at the top.
import -window "$id" "$shot"
[ "$(pixel "$shot" 600 $((h3 - 17)))" = "$bg" ] || fail "the footer strip is not the background"
[ "$(pixel "$shot" 600 $((h3 - 34)))" != "$bg" ] || fail "no line over the footer strip"
[ "$(pixel "$shot" 600 $((h3 - 36)))" = "$bg" ] || fail "the footer's line is thicker than a point"
[ "$(pixel "$shot" $((w3 - 1)) 300)" != "$bg" ] || fail "no border at the right edge"
# A double-click on the bar maximizes; the border goes.
# Each press held as a person holds it.
xdotool mousemove $((x3 + 600)) $((y3 + 24))
sleep 0.3
xdotool mousedown 1; sleep 0.08; xdotool mouseup 1; sleep 0.15
xdotool mousedown 1; sleep 0.08; xdotool mouseup 1
sleep 1
read -r x4 y4 w4 h4 < <(geometry "$id")
echo "after the double-click: $x4,$y4 ${w4}x$h4"
[ "$w4" -gt "$w3" ] || fail "the double-click did not maximize the window"
import -window "$id" "$shot"
[ "$(pixel "$shot" 0 300)" = "$bg" ] || fail "a maximized window keeps its border: $(pixel "$shot" 0 300)"
close_preview

# A toast's box at the bottom right: 20 points from the right edge, 46 from the bottom.
open_preview toasts
sleep 1
import -window "$id" "$shot"
read -r _ _ w h < <(geometry "$id")
marked "$shot" 380x30+$((w - 400))+$((h - 76)) || fail "no toast at the bottom right"
! marked "$shot" 20x30+$((w - 470))+$((h - 76)) || fail "the toast reaches further left than 380 points"
close_preview

# Below the toolbar's break the sort picker sits on a second row, under the check button.
open_preview narrow
import -window "$id" "$shot"
marked "$shot" 130x24+100+111 || fail "no second toolbar row in a narrow window"
close_preview
open_preview apps
import -window "$id" "$shot"
# (only the strip above the list, where the narrow window's second row begins: the cards start lower)
! marked "$shot" 130x10+100+106 || fail "a second toolbar row in a wide window"
# From the keyboard: the first Tab rings the settings button (left of the hairline and the three
# 46-point window buttons), Enter opens the settings dialog.
read -r _ _ w h < <(geometry "$id")
gear_edge=$((w - 3 * 46 - 1 - 48 + 1))
[ "$(pixel "$shot" $gear_edge 24)" = "$bg" ] || fail "a ring around the settings button before any key"
xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
xdotool key --window "$id" Tab
sleep 0.5
import -window "$id" "$shot"
cp "$shot" "${ZL_FOCUS_SHOT:-/dev/null}" 2>/dev/null || true
[ "$(pixel "$shot" $gear_edge 24)" != "$bg" ] || fail "no focus ring on the settings button after Tab"
xdotool key --window "$id" Return
sleep 0.5
import -window "$id" "$shot"
# The dialog's backdrop darkens the title bar.
[ "$(pixel "$shot" 600 24)" != "$bg" ] || fail "Enter on the settings button opened no dialog"
close_preview
echo "ok"
