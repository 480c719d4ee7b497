#!/usr/bin/env bash
# renderers.sh PROGRAM.exe: the Windows program's renderers under Wine on Xvfb with openbox, in a
# fresh Wine prefix and a network of its own:
#   TOVIK_RENDER_BACKEND=dx11 and =gl each open the window on that renderer (the log says so) and
#   draw it, and the two pictures are alike (renderers_alike in the shell kit);
#   a lost Direct3D device (TOVIK_RENDER_LOSE_DEVICE, at the 3rd frame presented) is made again
#   with every texture: the window is drawn as before;
#   a machine without OpenGL 3 (Mesa limited to 1.1, Wine's Direct3D on Vulkan's lavapipe) opens
#   the window on Direct3D 11 by default, and the log says why OpenGL was not taken;
#   a machine where nothing can draw (Mesa limited to 1.1, Wine's Direct3D on it too) shows a
#   system message box that says so and names what was tried; the program ends with 1 once it is
#   closed, and the log names both failures.
# Screenshots are copied into ZL_WINE_SHOTS when that is set.
set -euo pipefail
program=$(readlink -f "${1:?program}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../tools/testsupport/sh/common.sh"
own_network "" "$0" "$@"
own_display 1600x1200x24 "$0" "$@"

source "$here/check.sh"
# The renderer names its choice at info.
export ZELVANOR_LAUNCHER_LOG=warn,zelvanor_launcher=info,tovik_window=info

logged() { [ -f "$log_file" ] && grep -q "$1" "$log_file"; }
# The window drawn: the dark page inside its border, the title strip's line, the cards' texts.
drawn() {  # SHOT
  id=$(visible_window)
  [ -n "$id" ] && import -window "$id" "$1" 2>/dev/null && [ "$(identify -format %wx%h "$1")" = 1120x760 ] &&
    [ "$(pixel "$1" 6 100)" = "18,19,22" ] && [ "$(pixel "$1" 600 47)" != "18,19,22" ] && marked "$1" 200x60+40+178
}
# The window draws only on a change and may go idle before the frame a test hook waits for (the
# lost device's): until the log says TEXT, the pointer goes onto the page's edge and back where
# it was, a few frames each time, the hover left as it was.
draw_until_logged() {  # TEXT
  logged "$1" && return 0
  local X Y SCREEN WINDOW
  id=$(visible_window)
  [ -n "$id" ] || return 1
  eval "$(xdotool getmouselocation --shell)"
  xdotool mousemove --window "$id" 6 100
  sleep 0.2
  xdotool mousemove "$X" "$Y"
  sleep 0.3
  logged "$1"
}
# The window on one renderer once the log says WANT_LOG_LINE, its picture in $work/NAME.png once
# two in a row agree (the first frames may still be settling).
open_on() {  # NAME WANT_LOG_LINE ENV...
  local name=$1 want=$2; shift 2
  start "$name" "$@"
  until_ok 120 drawn "$work/$name.png" || fail "$name: the window is not drawn"
  until_ok 60 draw_until_logged "$want" || fail "$name: the log does not say \"$want\""
  settled() {
    sleep 1
    drawn "$work/$name.next.png" && [ "$(compare -metric AE "$work/$name.png" "$work/$name.next.png" null: 2>&1)" = 0 ] ||
      { cp "$work/$name.next.png" "$work/$name.png" 2>/dev/null; return 1; }
  }
  until_ok 60 settled || fail "$name: the window does not settle"
  [ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS"; cp "$work/$name.png" "$ZL_WINE_SHOTS/renderer-$name.png"; }
  echo "ok: $name: $(grep -o 'drawing with .*' "$log_file" | head -n 1)"
}

open_on dx11 "drawing with Direct3D 11 on " TOVIK_RENDER_BACKEND=dx11
stop_program
open_on gl "drawing with OpenGL on " TOVIK_RENDER_BACKEND=gl
stop_program
apart=$(renderers_apart "$work/dx11.png" "$work/gl.png" "$work/difference.png")
[ -z "${ZL_WINE_SHOTS:-}" ] || cp "$work/difference.png" "$ZL_WINE_SHOTS/renderer-difference.png"
renderers_alike 5 $apart || fail "Direct3D 11 and OpenGL draw the window apart: $(renderers_apart_text $apart)"
echo "ok: Direct3D 11 and OpenGL draw the same window ($(renderers_apart_text $apart))"

open_on lost "the Direct3D device was lost" TOVIK_RENDER_BACKEND=dx11 TOVIK_RENDER_LOSE_DEVICE=3
stop_program
differ=$(compare -metric AE "$work/dx11.png" "$work/lost.png" null: 2>&1 || true)
[ "$differ" = 0 ] || fail "after a lost device the window is drawn $differ pixels apart from before"
echo "ok: a lost Direct3D device is made again, the window drawn as before"

# A removed GPU: no device can be made on it again. The window tries once a second at most, not
# once a frame (a frame asked for at once after each failed try, the log growing with each).
start gone TOVIK_RENDER_BACKEND=dx11 TOVIK_RENDER_LOSE_DEVICE=3,gone
until_ok 120 draw_until_logged "could not be made again" || fail "gone: the device was not lost for good"
sleep 5
alive || fail "gone: the program ended"
tries=$(grep -c "could not be made again" "$log_file")
[ "$tries" -le 8 ] || fail "gone: $tries tries in about 5 s to make the device again"
echo "ok: a device lost for good is tried again at most once a second ($tries tries in 5 s)"
stop_program

# No OpenGL 3: the default choice.
open_on no-gl3 "drawing with Direct3D 11 on " MESA_GL_VERSION_OVERRIDE=1.1 WINE_D3D_CONFIG=renderer=vulkan
logged "OpenGL: " || fail "no-gl3: the log does not say why OpenGL was not taken"
echo "ok: without OpenGL 3 the window opens on Direct3D 11 ($(grep -o 'OpenGL: .*' "$log_file" | head -n 1))"
stop_program

# Nothing can draw: the message box, then exit 1.
start nothing MESA_GL_VERSION_OVERRIDE=1.1 WINE_D3D_CONFIG=renderer=gl
message() {
  id=$(visible_window)
  [ -n "$id" ] && ! xdotool getwindowgeometry "$id" | grep -q "Geometry: 1120x760"
}
until_ok 120 message || fail "nothing can draw: no message box"
import -window "$id" "$work/message.png" 2>/dev/null || true
[ -z "${ZL_WINE_SHOTS:-}" ] || cp "$work/message.png" "$ZL_WINE_SHOTS/renderer-message.png"
alive || fail "nothing can draw: the program ended while its message showed"
xdotool windowactivate --sync "$id" key Return 2>/dev/null || xdotool key --window "$id" Return
await_exit "nothing can draw: the program did not end after its message"
[ "$code" = 1 ] || fail "nothing can draw: the program ended with $code, not 1"
grep -q "no renderer could draw the window (tried .*Direct3D 11.*OpenGL" "$log_file" ||
  fail "nothing can draw: the log does not name both failures"
! grep -q "Success" "$log_file" || fail "nothing can draw: the log repeats SDL's \"Success\""
echo "ok: nothing can draw: a message box, exit 1 ($(grep -o 'no renderer could draw.*' "$log_file" | head -n 1))"
echo "ok"
