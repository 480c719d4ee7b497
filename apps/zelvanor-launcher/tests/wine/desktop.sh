#!/usr/bin/env bash
# desktop.sh PROGRAM.exe WINDOW_RECT.exe END_SESSION.exe: the Windows program on the desktops of
# real Windows machines that Wine's defaults hide, under Wine on Xvfb with openbox, in a fresh Wine
# prefix and a network of its own.
#
# A display scaled to 150 % and 200 % (a 14-inch 1920 x 1080 laptop's default, and a 4K
# screen's): Wine stands in for such a machine with the account's LogPixels (HKCU\Control
# Panel\Desktop: 144 and 192 dots an inch, 96 at 100 %). At each scale, starting at 100 %:
#   the window is 1120 x 760 points, so 1680 x 1140 and 2240 x 1520 pixels, as the screen shows it
#   and as Windows itself says (WINDOW_RECT.exe);
#   its text is drawn for the scale: the footer's line of text is one and a half and two times as
#   tall in pixels as at 100 %;
#   the title strip's Maximize, pressed where it shows at that scale, maximizes the window.
# The session's end: WM_QUERYENDSESSION and WM_ENDSESSION end the program with 0, its settings
# saved.
# Screenshots are copied into ZL_WINE_SHOTS when that is set.
set -euo pipefail
program=$(readlink -f "${1:?program}")
window_rect=$(readlink -f "${2:?window rectangle program}")
end_session=$(readlink -f "${3:?session end program}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../tools/testsupport/sh/common.sh"
own_network "" "$0" "$@"
own_display 2560x1600x24 "$0" "$@"

source "$here/check.sh"

# The height in pixels of what is drawn in the footer's middle (its line of text), the footer's
# top line and the window's border left out: the box of what differs from the page's colour.
text_height() {  # SHOT SCALE
  local s=$2 x y w h
  x=$(scale_of 16 "$s"); y=$(scale_of 731 "$s"); w=$(scale_of 600 "$s"); h=$(scale_of 24 "$s")
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -fuzz 12% -trim -format %h info:
}
scale_of() { echo $(( ($1 * $2 + 50) / 100 )); }  # POINTS PERCENT: pixels

declare -A heights
for percent in 100 150 200; do
  dpi=$((96 * percent / 100))
  "${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >"$work/run-reg.log" 2>&1 ||
    fail "reg add LogPixels failed"
  width=$(scale_of 1120 "$percent"); height=$(scale_of 760 "$percent")
  start "$percent"
  until_ok 120 shown || fail "$percent %: no window"
  id=$(visible_window)
  until_ok 60 sized "${width}x$height" ||
    fail "$percent %: the window is $(xdotool getwindowgeometry "$id" | tail -n 1), not ${width} x $height"
  until_ok 30 windows_says "client ${width}x$height zoomed 0" ||
    fail "$percent %: Windows says \"$(windows_view)\", not \"client ${width}x$height zoomed 0\""
  shot=$work/scale-$percent.png
  # Drawn: the title strip's line and the footer's text.
  drawn() {
    import -window "$id" "$shot" 2>/dev/null &&
      marked "$shot" "$(scale_of 600 "$percent")x$(scale_of 20 "$percent")+$(scale_of 16 "$percent")+$(scale_of 733 "$percent")"
  }
  until_ok 120 drawn || fail "$percent %: the window is not drawn"
  heights[$percent]=$(text_height "$shot" "$percent")
  [ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS"; cp "$shot" "$ZL_WINE_SHOTS/scale-$percent.png"; }
  echo "ok: $percent %: the window is ${width} x $height, the footer's text ${heights[$percent]} pixels tall"
  # Maximize where the title strip shows it at this scale: 1050 x 24 points.
  click "$(scale_of 1050 "$percent")" "$(scale_of 24 "$percent")"
  until_ok 30 windows_says "client 2560x1552 zoomed 1" ||
    fail "$percent %: Maximize at its scaled place: Windows says \"$(windows_view)\" (the window manager: $(xprop -id "$id" _NET_WM_STATE 2>&1))"
  echo "ok: $percent %: Maximize, pressed where it shows, maximizes the window"
  stop_program "$percent %"
done

# Text baked for the scale is as many times taller as the scale, within a pixel of rounding
# either way (a stretched bake would be too, but blurred; the tests of the painter see to that).
for percent in 150 200; do
  want=$(( heights[100] * percent ))
  got=$(( heights[$percent] * 100 ))
  [ "$got" -ge $((want - 100 - percent)) ] && [ "$got" -le $((want + 100 + percent)) ] ||
    fail "$percent %: the footer's text is ${heights[$percent]} pixels tall, ${heights[100]} at 100 %"
done
echo "ok: the window follows the display's scale"

# The session's end (a log-off, restart or update reboot): Windows sends the program's top-level
# windows WM_QUERYENDSESSION and WM_ENDSESSION (END_SESSION.exe posts both), and the program ends
# as it does on the tray's Quit: with 0, its settings and window store saved into "app.ron".
"${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >"$work/run-reg.log" 2>&1 ||
  fail "reg add LogPixels failed"
rm -f "$store"
start session
until_ok 120 shown || fail "session end: no window"
sleep 2
"${wine[@]}" "$end_session" >"$work/run-end-session.log" 2>&1 || fail "END_SESSION.exe found no window of the program"
await_exit "the session's end did not end the program"
[ "$code" = 0 ] || fail "the session's end ended the program with $code"
test -f "$store" || fail "no app.ron at $store after the session's end"
grep -q 'close_to_tray' "$store" || { cat "$store"; fail "app.ron holds no settings after the session's end"; }
echo "ok: the session's end ends the program with 0, its settings saved"
echo "ok"
