#!/usr/bin/env bash
# check_dialog.sh PREVIEW: the uninstall dialog in the light theme under Xvfb with a window manager,
# as a person sees it: the backdrop darkens the window, the frame sits centred with its stroke and
# the window's fill inside, and Escape (a real key press) closes it. The preview's own --screenshot
# shows the backdrop and the frame as the screen did.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
page_background light
red() { cut -d, -f1 <<<"$1"; }

start_window_manager

"$preview" --scenario dialog-uninstall --theme light >"$work/log" 2>&1 &
pids+=($!)
wait_for_window
shot="$work/screen.png"
# The uninstall frame: 420 points of body, 24 of margin each side and a 1-point stroke, centred.
left=$(( (1120 - 470) / 2 ))
# Drawn once the frame's inside shows the background; before that the window may be blank.
drawn() { import -window "$id" "$shot" 2>/dev/null && [ "$(pixel "$shot" $((left + 6)) 300)" = "$bg" ]; }
until_ok 60 drawn || fail "no dialog frame at the centre: $(pixel "$shot" $((left + 6)) 300)"
dimmed() { local r; r=$(red "$(pixel "$shot" 6 100)"); [ "$r" -gt 40 ] && [ "$r" -lt 200 ]; }
until_ok 60 dimmed || fail "the backdrop does not darken the window: $(pixel "$shot" 6 100)"
outside=$(pixel "$shot" $((left - 6)) 300)
stroke=$(pixel "$shot" "$left" 300)
inside=$(pixel "$shot" $((left + 6)) 300)
mirror=$(pixel "$shot" $((1119 - left)) 300)
dim=$(pixel "$shot" 6 100)
echo "backdrop $outside, stroke $stroke (right $mirror), inside $inside"
[ "$inside" = "$bg" ] || fail "the frame is not filled with the window's background: $inside"
[ "$stroke" != "$inside" ] && [ "$stroke" != "$outside" ] || fail "no stroke at the frame's left edge"
[ "$mirror" = "$stroke" ] || fail "the frame is not centred: right edge $mirror"

xdotool windowactivate --sync "$id" 2>/dev/null || true
xdotool key --window "$id" Escape
closed() { import -window "$id" "$shot" 2>/dev/null && [ "$(pixel "$shot" 6 100)" = "$bg" ]; }
until_ok 30 closed || fail "Escape did not close the dialog: $(pixel "$shot" 6 100)"
echo "Escape closed it: $(pixel "$shot" 6 100)"
kill "${pids[-1]}" 2>/dev/null || true

own="$work/own.png"
timeout 120 "$preview" --scenario dialog-uninstall --theme light --screenshot "$own" >"$work/log" 2>&1 || fail "--screenshot failed"
for at in "6 100" "$((left - 6)) 300" "$left 300" "$((left + 6)) 300"; do
  # shellcheck disable=SC2086
  echo "--screenshot at $at: $(pixel "$own" $at)"
done
[ "$(pixel "$own" 6 100)" = "$dim" ] || fail "--screenshot's backdrop differs from the screen's $dim: $(pixel "$own" 6 100)"
[ "$(pixel "$own" $((left - 6)) 300)" = "$outside" ] || fail "--screenshot's backdrop beside the frame differs"
[ "$(pixel "$own" "$left" 300)" = "$stroke" ] && [ "$(pixel "$own" $((left + 6)) 300)" = "$inside" ] ||
  fail "--screenshot's frame differs from the screen's"
echo "ok"
