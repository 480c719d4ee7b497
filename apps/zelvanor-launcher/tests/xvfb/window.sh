#!/usr/bin/env bash
# window.sh PROGRAM FAKES SCENARIO: runs the launcher under Xvfb with a window manager, on a
# private session bus with the fake StatusNotifierWatcher and notification server, and drives it
# as a person would (its own Close button, the tray icon and menu).
#   size      the window appears at 1120 x 760 and keeps its minimum of 720 x 500
#   tray      Close hides it into the tray (process alive, one notice), the tray's Activate shows
#             it again, the tray's Quit ends the process with 0
#   no-tray   without a notification area Close ends the process with 0 and app.ron holds the
#             settings
#   wayland   on the Wayland road Close ends the window and the windowless loop carries on; the
#             tray's Show opens a new window; the tray's Quit ends the process with 0
#   sigterm   SIGTERM (a desktop logging out) ends the program with 0 (the time it took is printed), with the
#             window open and again once it is in the tray, and app.ron holds the settings
#   buttons   the window has an icon; resting on Close turns it red and moving on to Maximize
#             turns it back; Maximize, Restore, Minimize and Close each work on one click held
#             as long as a person holds it
#   corners   a press near each corner of the window (3 points from one edge, 10 from the
#             other), held and dragged outwards in steps, resizes it from that corner: both
#             sides that meet there follow the pointer and the other two stay; a drag the
#             window did not follow is tried twice more, elsewhere in the corner
#   full-disk with every folder of its own on a file system with no room left, the window opens
#             and answers (the graphics driver's shader cache is switched off, and the log says
#             so), and Close ends the program with 0
# Every button is pressed once, the way a person does: the pointer rests on it, the button is
# held about 120 ms and let go.
# Every wait allows a loaded 2-core machine under the sanitizers a minute.
set -euo pipefail
program=${1:?program}
fakes=${2:?desktop_fakes.py}
scenario=${3:?scenario}
# A network of its own: the program's single-instance port is then this run's alone, so these
# runs need not wait for each other. The X server and the session bus start inside it too.
source "$(dirname "$(readlink -f "$0")")/../../../../tools/testsupport/sh/common.sh"
# A full disk is a small file system of the run's own, mounted in a mount namespace of its own.
own_network "$([ "$scenario" = full-disk ] && echo m)" "$0" "$@"
own_display --bus 1280x1024x24 "$0" "$@"

begin_work
before_end_work() { ! mountpoint -q "$work/full" || umount -l "$work/full"; }
log_on_failure "program log" "$work/log"
log_on_failure notifications "$work/notify.jsonl"
log_on_failure "window manager" "$work/wm.log"

private_home "$work"
if [ "$scenario" = full-disk ]; then
  mkdir "$work/full"
  mount -t tmpfs -o size=4m tmpfs "$work/full" || fail "no file system of the run's own"
  private_home "$work/full"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  dd if=/dev/zero of="$work/full/filler" bs=64k 2>/dev/null || true
  [ "$(df --output=avail "$work/full" | tail -n 1 | tr -d ' ')" = 0 ] || fail "the file system still has room"
fi
# Well inside ctest's 300 s, and far past what a slow but healthy run takes.
watchdog 240 "$work"
case "$scenario" in
  wayland) export XDG_SESSION_TYPE=wayland ;;
  *) export XDG_SESSION_TYPE=x11 ;;
esac
store="$XDG_DATA_HOME/io.github.quenz.zelvanor-launcher/app.ron"
python=/usr/bin/python3
fake() { "$python" "$fakes" "$@"; }

start_openbox "$work/wm.log"
if [ "$scenario" != no-tray ] && [ "$scenario" != buttons ] && [ "$scenario" != corners ] && [ "$scenario" != full-disk ]; then
  fake watcher --log "$work/watcher.jsonl" --ready "$work/watcher.ready" &
  pids+=($!)
  until_ok 60 test -s "$work/watcher.ready" || fail "the fake watcher did not start"
fi
fake notifications --log "$work/notify.jsonl" --ready "$work/notify.ready" &
pids+=($!)
until_ok 60 test -s "$work/notify.ready" || fail "the fake notification server did not start"

"$program" >"$work/log" 2>&1 &
app=$!
pids+=("$app")

gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1; }
notices() { grep -c '"event": "notify"' "$work/notify.jsonl" || true; }
width_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
# The window's own buttons, 46 points wide each at the right end of the 48-point title bar:
# Close, then Maximize or Restore, then Minimize. Points them at their middle.
button_x() {  # WINDOW INDEX (0 Close, 1 Maximize, 2 Minimize)
  echo $(($(width_of "$1") - 23 - 46 * $2))
}
rest_on() {  # WINDOW INDEX: the pointer moves there and rests half a second
  xdotool mousemove --window "$1" "$(button_x "$1" "$2")" 24
  sleep 0.5
}
held_click() {  # WINDOW INDEX
  xdotool mousemove --window "$1" "$(button_x "$1" "$2")" 24
  press_here
}
# Waits until the window manager has framed and shown the window, so the first press counts.
managed() {
  xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' &&
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}
# Presses Close once and waits until CONDITION holds.
close_until() {  # WINDOW CONDITION...
  local window=$1; shift
  until_ok 60 managed "$window" || return 1
  held_click "$window" 0
  until_ok 30 "$@"
}
# The colour of one pixel of the screen, as "#RRGGBB".
screen_pixel() {  # X Y (root coordinates)
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1
}
# A point inside the Close button's fill, away from its cross, in root coordinates.
close_fill() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  x=$((X + WIDTH - 40)); y=$((Y + 40))
  echo "$x $y"
}
close_red() { [ "$(screen_pixel $(close_fill "$1"))" = '#C42B1C' ]; }
close_plain() { ! close_red "$1"; }

until_ok 60 shown || fail "no window"
id=$(visible_window)
geometry=$(xdotool getwindowgeometry "$id")
echo "$geometry"
grep -q "Geometry: 1120x760" <<<"$geometry" || fail "the window is not 1120 x 760"

case "$scenario" in
  size)
    xdotool windowsize "$id" 300 200
    sleep 1
    geometry=$(xdotool getwindowgeometry "$id")
    echo "after shrinking: $geometry"
    grep -q "Geometry: 720x500" <<<"$geometry" || fail "the window shrank below its minimum"
    ;;
  tray)
    fake item wait --timeout 60 >/dev/null || fail "no tray icon"
    close_until "$id" hidden || fail "Close did not hide the window"
    alive || fail "the program ended on Close"
    until_ok 30 sh -c "[ \"\$(grep -c '\"event\": \"notify\"' '$work/notify.jsonl')\" -ge 1 ]" || fail "no notice"
    grep -q '"summary": "Zelvanor Launcher is still running"' "$work/notify.jsonl" || fail "not the tray notice"
    fake item activate
    until_ok 60 shown || fail "the tray's Activate did not show the window"
    [ "$(visible_window)" = "$id" ] || fail "a new window instead of the hidden one"
    close_until "$id" hidden || fail "the second Close did not hide the window"
    sleep 1
    [ "$(notices)" = 1 ] || fail "the notice came $(notices) times"
    fake item click "Quit Zelvanor Launcher" >/dev/null
    await_exit
    [ "$code" = 0 ] || fail "Quit ended the program with $code"
    ;;
  no-tray)
    close_until "$id" exited || fail "Close did not end the program"
    await_exit
    [ "$code" = 0 ] || fail "Close ended the program with $code"
    [ -f "$store" ] || fail "no app.ron"
    grep -q '^    "settings": "(' "$store" || { cat "$store"; fail "app.ron holds no settings line"; }
    ;;
  wayland)
    fake item wait --timeout 60 >/dev/null || fail "no tray icon"
    close_until "$id" gone "$id" || fail "Close did not end the window"
    sleep 1
    alive || fail "the program ended with its window"
    fake item click "Show Zelvanor Launcher" >/dev/null
    until_ok 60 shown || fail "the tray's Show opened no window"
    fake item click "Quit Zelvanor Launcher" >/dev/null
    await_exit
    [ "$code" = 0 ] || fail "Quit ended the program with $code"
    ;;
  sigterm)
    fake item wait --timeout 60 >/dev/null || fail "no tray icon"
    # The signal meets a window that answers: its first frame compiles the software renderer's
    # shaders, 0.5 to over 2.5 s on a loaded machine, and a request to end that no frame has
    # answered within 2 s ends the process unsaved, as an unanswered Quit from the tray does.
    until_ok 60 managed "$id" || fail "the window manager did not show the window"
    rest_on "$id" 0
    until_ok 30 close_red "$id" || fail "Close is not red under the pointer"
    end_on_sigterm() {
      local start ms
      start=$(date +%s%N)
      kill -TERM "$app"
      until_ok 10 exited || fail "SIGTERM did not end the program"
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      echo "ended ${ms} ms after SIGTERM"
      await_exit
      [ "$code" = 0 ] || fail "SIGTERM ended the program with $code"
      [ -f "$store" ] || fail "no app.ron"
      grep -q '^    "settings": "(' "$store" || { cat "$store"; fail "app.ron holds no settings line"; }
    }
    end_on_sigterm
    # Again from the tray: a second run, closed into the tray first.
    rm -f "$store"
    "$program" >>"$work/log" 2>&1 &
    app=$!
    pids+=("$app")
    until_ok 60 shown || fail "no window on the second start"
    id=$(visible_window)
    close_until "$id" hidden || fail "Close did not hide the window"
    alive || fail "the program ended on Close"
    end_on_sigterm
    ;;
  buttons)
    # xprop draws the icon it finds; an icon too large for one request leaves the property
    # there but empty.
    icon=$(xprop -id "$id" _NET_WM_ICON | sed -n 1p)  # reads it all: head would cut xprop off (SIGPIPE)
    grep -q 'Icon (128 x 128)' <<<"$icon" || fail "the window has no icon: $icon"
    until_ok 60 managed "$id" || fail "the window manager did not show the window"
    rest_on "$id" 0
    # A frame after the pointer came to rest shows Close hovered: its fill is red.
    until_ok 5 close_red "$id" || fail "Close is not red under the pointer: $(screen_pixel $(close_fill "$id"))"
    rest_on "$id" 1
    until_ok 5 close_plain "$id" || fail "Close stays red after the pointer left it"
    held_click "$id" 1
    until_ok 30 sh -c "xdotool getwindowgeometry '$id' | grep -q 'Geometry: 1280x1024'" || fail "Maximize did not maximize: $(xdotool getwindowgeometry "$id")"
    sleep 0.5
    held_click "$id" 1
    until_ok 30 sh -c "xdotool getwindowgeometry '$id' | grep -q 'Geometry: 1120x760'" || fail "Restore did not restore: $(xdotool getwindowgeometry "$id")"
    sleep 0.5
    held_click "$id" 2
    until_ok 30 hidden || fail "Minimize did not minimize"
    xdotool windowactivate "$id" 2>/dev/null || xdotool windowmap "$id"
    until_ok 30 shown || fail "the minimized window did not come back"
    sleep 0.5
    close_until "$id" exited || fail "Close did not end the program"
    await_exit
    [ "$code" = 0 ] || fail "Close ended the program with $code"
    ;;
  corners)
    until_ok 60 managed "$id" || fail "the window manager did not show the window"
    # The first check ends in a long frame under the sanitizers; a drag made meanwhile is only
    # handled after its release (and then dropped). The drags begin once the check has ended and
    # the window answers the pointer again: Close turns red under it and plain when it leaves.
    until_ok 60 grep -q "local mirror unavailable" "$work/log" || fail "the first check did not end"
    rest_on "$id" 0
    until_ok 30 close_red "$id" || fail "Close is not red under the pointer"
    rest_on "$id" 1
    until_ok 30 close_plain "$id" || fail "Close stays red after the pointer left it"
    # Sets X, Y, WIDTH and HEIGHT to the window's place and size.
    place() { eval "$(xdotool getwindowgeometry --shell "$id")"; }
    # Puts the window back at 1120 x 760 in the middle of the screen, so every corner has room.
    reset_window() {
      xdotool windowsize "$id" 1120 760
      xdotool windowmove "$id" 80 132
      until_ok 30 sh -c "xdotool getwindowgeometry '$id' | grep -q 'Position: 80,132' &&
                         xdotool getwindowgeometry '$id' | grep -q 'Geometry: 1120x760'" ||
        fail "the window did not go back to 80,132 1120x760: $(xdotool getwindowgeometry "$id")"
      sleep 0.5
    }
    # One drag the way a person makes it: the pointer rests at (AT_X, AT_Y) inside the window,
    # the button goes down and stays down while the pointer moves 40 points by (SIGN_X, SIGN_Y)
    # in four steps, then comes up.
    drag() {  # AT_X AT_Y SIGN_X SIGN_Y
      xdotool mousemove --window "$id" "$1" "$2"
      sleep 0.5
      xdotool mousedown 1
      sleep 0.15
      for _ in 1 2 3 4; do
        xdotool mousemove_relative -- $((10 * $3)) $((10 * $4))
        sleep 0.08
      done
      sleep 0.3
      xdotool mouseup 1
    }
    # Whether the window is where a resize from the corner SIGN_X, SIGN_Y of the place
    # X0 Y0 W0 H0 by 40 points each way puts it (the window manager may round a little).
    resized() {  # X0 Y0 W0 H0 SIGN_X SIGN_Y
      place
      local left=$1 top=$2 right=$(($1 + $3)) bottom=$(($2 + $4))
      [ "$5" -lt 0 ] && left=$((left - 40)) || right=$((right + 40))
      [ "$6" -lt 0 ] && top=$((top - 40)) || bottom=$((bottom + 40))
      near() { [ $(($1 - $2)) -le 4 ] && [ $(($2 - $1)) -le 4 ]; }
      near "$X" "$left" && near "$Y" "$top" && near $((X + WIDTH)) "$right" && near $((Y + HEIGHT)) "$bottom"
    }
    for corner in "north-west -1 -1" "north-east 1 -1" "south-west -1 1" "south-east 1 1"; do
      read -r name sx sy <<<"$corner"
      reset_window
      place
      x0=$X y0=$Y w0=$WIDTH h0=$HEIGHT
      # 3 points from the side edge and 10 from the top or bottom one.
      [ "$sx" -lt 0 ] && at_x=3 || at_x=$((w0 - 1 - 3))
      [ "$sy" -lt 0 ] && at_y=10 || at_y=$((h0 - 1 - 10))
      tries=0
      until [ "$tries" -ge 3 ]; do
        tries=$((tries + 1))
        drag "$at_x" "$at_y" "$sx" "$sy"
        followed=no
        until_ok 10 resized "$x0" "$y0" "$w0" "$h0" "$sx" "$sy" && followed=yes
        place
        left="$X,$Y ${WIDTH}x$HEIGHT"
        [ "$followed" = no ] || break
        # A drag the window did not follow is tried again, as a person would; a window that
        # moved or changed otherwise went the wrong way.
        [ "$left" = "$x0,$y0 ${w0}x$h0" ] || fail "the $name corner resized the window to $left from $x0,$y0 ${w0}x$h0"
        echo "the $name corner: try $tries left the window as it was"
        # The next try lands elsewhere in the corner: 10 points from the side edge and 3 from the
        # other, or back. A window manager still holding the lost drag would take its press as
        # part of that drag, measured from the first press: the size would be 7 points off.
        [ "$sx" -lt 0 ] && at_x=$((13 - at_x)) || at_x=$((2 * (w0 - 1) - 13 - at_x))
        [ "$sy" -lt 0 ] && at_y=$((13 - at_y)) || at_y=$((2 * (h0 - 1) - 13 - at_y))
      done
      [ "$followed" = yes ] || fail "the $name corner did not resize the window in $tries tries"
      echo "the $name corner: $x0,$y0 ${w0}x$h0 to $left (try $tries)"
    done
    ;;
  full-disk)
    # The window draws: Close turns red under the pointer.
    until_ok 60 managed "$id" || fail "the window manager did not show the window"
    rest_on "$id" 0
    red_or_ended() { close_red "$id" || exited; }
    until_ok 30 red_or_ended || fail "Close is not red under the pointer"
    if exited; then
      await_exit
      fail "the program ended with $code as its window opened"
    fi
    grep -qF "where the graphics driver caches its shaders ($XDG_CACHE_HOME): the cache is off" "$work/log" ||
      fail "the log does not say that the shader cache is off"
    close_until "$id" exited || fail "Close did not end the program"
    await_exit
    [ "$code" = 0 ] || fail "Close ended the program with $code"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo ok
