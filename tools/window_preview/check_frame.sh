#!/usr/bin/env bash
# check_frame.sh PREVIEW THEME: the frameless window under Xvfb with a window manager, used as a
# person would: a drag on the title bar moves it, a drag from the bottom-right corner grows it, a
# double-click on the bar maximizes it (and the border goes); the footer strip's line, a toast's
# box at the bottom right, and the toolbar's second row in a narrow window, where a button's sides
# fall between pixels and are still drawn.
set -euo pipefail
preview=${1:?window_preview binary}
theme=${2:-dark}
source "$(dirname "$0")/xvfb_check.sh"
page_background "$theme"
geometry() {  # ID: "X Y W H"
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

start_window_manager

open_preview() {  # SCENARIO [ARGS...]: sets $id
  "$preview" --scenario "$1" --theme "$theme" "${@:2}" >"$work/log" 2>&1 &
  pids+=($!)
  wait_for_window "$1"
  # The title bar takes drags once a frame has laid it out: wait for its bottom line on the screen
  # (a loaded machine can take seconds for the first frames).
  until_ok 60 title_drawn || fail "$1: no title strip drawn"
  sleep 1
}
# (A window not drawn yet reads black, which is not the background either: the bar's inside must
# be the page's colour too.)
title_drawn() {
  local w middle
  read -r _ _ w _ < <(geometry "$id")
  middle=$((w / 2))
  import -window "$id" "$shot" 2>/dev/null && [ "$(pixel "$shot" $middle 24)" = "$bg" ] && [ "$(pixel "$shot" $middle 47)" != "$bg" ]
}
shot="$work/screen.png"

# A press held and moved in ten steps, as a hand does it. On a loaded machine the window can take
# the press only seconds later and hand the move to the window manager from there, so the hand
# keeps holding, nudging the pointer a point to and fro, until the window has followed (or 30 s).
drag_until() {  # X Y DX DY CONDITION...
  local nudge
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.5
  for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $(($1 + step * $3 / 10)) $(($2 + step * $4 / 10)); sleep 0.1; done
  for nudge in $(seq 1 60); do
    ! "${@:5}" || break
    xdotool mousemove $(($1 + $3 + nudge % 2)) $(($2 + $4))
    sleep 0.5
  done
  xdotool mousemove $(($1 + $3)) $(($2 + $4))
  sleep 0.3
  xdotool mouseup 1
}
moved() {  # X Y: the window's corner has left X,Y by at least 80 and 60
  local nx ny
  read -r nx ny _ _ < <(geometry "$id")
  [ "$nx" -ge $(($1 + 80)) ] && [ "$ny" -ge $(($2 + 60)) ]
}
grown() {  # W H: the window is at least 40 wider and 25 taller
  local nw nh
  read -r _ _ nw nh < <(geometry "$id")
  [ "$nw" -ge $(($1 + 40)) ] && [ "$nh" -ge $(($2 + 25)) ]
}

# Moving and resizing by hand.
open_preview apps
read -r x y w h < <(geometry "$id")
echo "opened at $x,$y ${w}x$h"
drag_until $((x + 600)) $((y + 24)) 100 80 moved "$x" "$y"
read -r x2 y2 w2 h2 < <(geometry "$id")
echo "after the drag on the bar: $x2,$y2 ${w2}x$h2"
moved "$x" "$y" || fail "the drag did not move the window"
[ "${w2}x$h2" = "${w}x$h" ] || fail "the drag changed the size"
drag_until $((x2 + w2 - 2)) $((y2 + h2 - 2)) 60 40 grown "$w2" "$h2"
read -r x3 y3 w3 h3 < <(geometry "$id")
echo "after the drag from the corner: $x3,$y3 ${w3}x$h3"
grown "$w2" "$h2" || fail "the corner did not resize the window"
[ "$x3,$y3" = "$x2,$y2" ] || fail "the resize moved the window"
# The footer strip: 34 points high over the bottom, its line at the top (once a frame at the new
# size is on the screen: its border at the new right edge).
redrawn() { import -window "$id" "$shot" && [ "$(pixel "$shot" $((w3 - 1)) 300)" != "$bg" ]; }
until_ok 30 redrawn || true
[ "$(pixel "$shot" 600 $((h3 - 17)))" = "$bg" ] || fail "the footer strip is not the background"
[ "$(pixel "$shot" 600 $((h3 - 34)))" != "$bg" ] || fail "no line over the footer strip"
[ "$(pixel "$shot" 600 $((h3 - 36)))" = "$bg" ] || fail "the footer's line is thicker than a point"
[ "$(pixel "$shot" $((w3 - 1)) 300)" != "$bg" ] || fail "no border at the right edge"
# A double-click on the bar maximizes; the border goes.
# Each press held as a person holds it, the four steps from one xdotool, whose own start takes
# longer than a double-click's half second on a loaded machine.
xdotool mousemove $((x3 + 600)) $((y3 + 24))
sleep 0.3
xdotool mousedown 1 sleep 0.08 mouseup 1 sleep 0.15 mousedown 1 sleep 0.08 mouseup 1
maximized() { read -r _ _ w4 _ < <(geometry "$id"); [ "$w4" -gt "$w3" ]; }
until_ok 10 maximized || true
read -r x4 y4 w4 h4 < <(geometry "$id")
echo "after the double-click: $x4,$y4 ${w4}x$h4"
[ "$w4" -gt "$w3" ] || fail "the double-click did not maximize the window"
borderless() { import -window "$id" "$shot" && [ "$(pixel "$shot" 0 300)" = "$bg" ]; }
until_ok 10 borderless || fail "a maximized window keeps its border: $(pixel "$shot" 0 300)"
close_preview

# A toast's box at the bottom right: 20 points from the right edge, 46 from the bottom.
open_preview toasts
read -r _ _ w h < <(geometry "$id")
toast_shown() { import -window "$id" "$shot" && marked "$shot" 380x30+$((w - 400))+$((h - 76)); }
until_ok 10 toast_shown || fail "no toast at the bottom right"
! marked "$shot" 20x30+$((w - 470))+$((h - 76)) || fail "the toast reaches further left than 380 points"
close_preview

# Below the toolbar's break the sort picker sits on a second row, under the check button.
open_preview narrow
second_row() { import -window "$id" "$shot" && marked "$shot" 130x24+100+111; }
until_ok 30 second_row || fail "no second toolbar row in a narrow window"
# The first card's "…" button keeps both sides where the narrow layout puts its edges between
# pixels (x 302 and 335; 318 is inside it).
boxed() {
  local inside
  import -window "$id" "$shot" && inside=$(pixel "$shot" 318 435) &&
    [ "$(pixel "$shot" 302 435)" != "$inside" ] && [ "$(pixel "$shot" 335 435)" != "$inside" ]
}
until_ok 10 boxed ||
  fail "the first card's menu button lacks a side: $(pixel "$shot" 302 435) $(pixel "$shot" 318 435) $(pixel "$shot" 335 435)"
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
ringed() { import -window "$id" "$shot" && [ "$(pixel "$shot" $gear_edge 24)" != "$bg" ]; }
until_ok 10 ringed || fail "no focus ring on the settings button after Tab"
cp "$shot" "${ZL_FOCUS_SHOT:-/dev/null}" 2>/dev/null || true
xdotool key --window "$id" Return
# The dialog's backdrop darkens the title bar.
dimmed() { import -window "$id" "$shot" && [ "$(pixel "$shot" 600 24)" != "$bg" ]; }
until_ok 10 dimmed || fail "Enter on the settings button opened no dialog"
close_preview
echo "ok"
