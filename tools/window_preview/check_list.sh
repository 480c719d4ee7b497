#!/usr/bin/env bash
# check_list.sh PREVIEW THEME: the app list under Xvfb with a window manager, found through the
# preview's --layout nodes rather than fixed places.
#   cards       installed cards above the "Not installed" heading with coloured pictures and the
#               marked version in the app's ink; grey pictures below it
#   hover       resting the pointer on a card (xdotool) fills the bar along its top with the app's
#               colour, an installed card's and a card not installed alike, and colours the grey
#               picture while it rests there; the bar goes when the pointer leaves
#   long cells  in the table, a version longer than its column stops at the column (nothing drawn
#               in the gap after it) and resting on it shows the whole text in a box that reaches
#               past the column
set -euo pipefail
preview=${1:?window_preview binary}
theme=${2:?dark or light}
source "$(dirname "$0")/xvfb_check.sh"
# The catalogue's colours: the brand colour (the accent of the hover bar) and the ink of the theme
# (marked header text).
case "$theme" in
  dark) orvo_ink="115,129,209" ;;
  light) orvo_ink="51,67,155" ;;
  *) echo "unknown theme $theme" >&2; exit 2 ;;
esac
declare -A color=([orvo]="51,67,155" [benlo]="31,122,107" [castren]="180,80,46" [wefta]="107,78,158")
shot="$work/screen.png"
layout="$work/layout.json"
start_window_manager

open_preview() {  # SCENARIO: sets $id; the layout file is written with the first frame
  rm -f "$layout"
  xdotool mousemove 0 0  # off the window, which opens under the screen's centre
  "$preview" --scenario "$1" --theme "$theme" --layout "$layout" >"$work/log" 2>&1 &
  pids+=($!)
  wait_for_window "$1"
}
# Rectangles in pixels (whole, inside the node) of the nodes whose role and label match.
rects() {  # ROLE LABEL_REGEX: "LABEL X0 Y0 X1 Y1" per node
  jq -r --arg role "$1" --arg re "$2" '.pixels_per_point as $s | .nodes[] | select(.role == $role and (.label | test($re)))
    | "\(.label | gsub(" "; "_")) \(.rect[0] * $s | ceil) \(.rect[1] * $s | ceil) \(.rect[2] * $s | floor) \(.rect[3] * $s | floor)"' "$layout"
}
saturation() {  # FILE X0 Y0 X1 Y1: mean chroma of the region, in percent
  convert "$1" -crop "$(($4 - $2))x$(($5 - $3))+$2+$3" +repage -colorspace HCL -channel G -separate -format '%[fx:int(100*mean)]' info:
}
near() {  # A B: two "r,g,b" colours within 24 in every channel
  local IFS=,
  read -r r1 g1 b1 <<<"$1"; read -r r2 g2 b2 <<<"$2"
  [ $((r1 - r2)) -le 24 ] && [ $((r2 - r1)) -le 24 ] && [ $((g1 - g2)) -le 24 ] && [ $((g2 - g1)) -le 24 ] &&
    [ $((b1 - b2)) -le 24 ] && [ $((b2 - b1)) -le 24 ]
}
has_color() {  # FILE X0 Y0 X1 Y1 COLOR: some pixel of the region is near the colour
  local c
  while read -r c; do near "$c" "$6" && return 0; done < <(
    convert "$1" -crop "$(($4 - $2))x$(($5 - $3))+$2+$3" +repage -depth 8 txt:- |
      sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | sort -u)
  return 1
}

# ---- cards
open_preview cards
heading() { [ -s "$layout" ] && rects label '^Not installed$' | grep -q .; }
until_ok 60 heading || fail "no \"Not installed\" heading in the layout"
read -r _ _ heading_y _ _ < <(rects label '^Not installed$')
mapfile -t pictures < <(rects image ' icon$')
[ "${#pictures[@]}" = 4 ] || fail "four app pictures expected, found ${#pictures[@]}"
# Drawn once the heading's text shows.
read -r _ hx0 hy0 hx1 hy1 < <(rects label '^Not installed$')
drawn() { import -window "$id" "$shot" 2>/dev/null && marked "$shot" "$((hx1 - hx0))x$((hy1 - hy0))+$hx0+$hy0"; }
until_ok 60 drawn || fail "the window is not drawn"
cp "$shot" "${ZL_SHOTS:-$work}/cards-$theme.png" 2>/dev/null || true
above=0 below=0
for p in "${pictures[@]}"; do
  read -r label x0 y0 x1 y1 <<<"$p"
  app=$(tr '[:upper:]' '[:lower:]' <<<"${label%_icon}")
  s=$(saturation "$shot" "$x0" "$y0" "$x1" "$y1")
  if [ "$y0" -lt "$heading_y" ]; then
    above=$((above + 1))
    echo "installed: $app picture chroma $s%"
    [ "$s" -ge 8 ] || fail "$app is installed but its picture is grey ($s%)"
  else
    below=$((below + 1))
    echo "not installed: $app picture chroma $s%"
    [ "$s" -le 3 ] || fail "$app is not installed but its picture is coloured ($s%)"
  fi
done
[ "$above" = 2 ] && [ "$below" = 2 ] || fail "two cards above the heading and two below expected: $above and $below"
# A card's header band is the 40 points above its body, which starts 58 points below its top and
# 20 in from its left edge; the picture is the body's first item. Read from the frame on the
# screen: the list's scroll bar, once shown, narrows the cards.
picture_of() {  # APP: "X0 Y0 X1 Y1"
  local rect
  read -r _ rect < <(rects image "^${1^} icon$")
  echo "$rect"
}
card_of() {  # APP: "LEFT TOP RIGHT" of its card (the right from its menu button, 20 points in)
  local x0 y0 right
  read -r x0 y0 _ _ < <(picture_of "$1")
  read -r _ _ _ right _ < <(rects button "^More actions for ${1^}$")
  echo "$((x0 - 20)) $((y0 - 58)) $((right + 20))"
}
read -r left top right < <(card_of orvo)
has_color "$shot" "$left" "$top" "$right" $((top + 40)) "$orvo_ink" || fail "Orvo's version in its header is not in its ink $orvo_ink"
read -r cleft ctop cright < <(card_of castren)
! has_color "$shot" "$cleft" "$ctop" "$cright" $((ctop + 40)) "$orvo_ink" || fail "a card not installed marks its version"

# ---- hover
bar_full() {  # APP FILE: the bar along the card's top is the app's colour from end to end
  local left top right x
  read -r left top right < <(card_of "$1")
  for x in $((left + 2)) $(((left + right) / 2)) $((right - 3)); do
    [ "$(pixel "$2" "$x" $((top + 2)))" = "${color[$1]}" ] || return 1
  done
}
bar_gone() {  # APP FILE
  local left top right
  read -r left top right < <(card_of "$1")
  [ "$(pixel "$2" $(((left + right) / 2)) $((top + 2)))" != "${color[$1]}" ]
}
bar_gone orvo "$shot" || fail "Orvo's bar shows before any hover"
for app in orvo castren; do
  read -r x0 y0 x1 y1 < <(picture_of "$app")
  # The body under the picture, away from its buttons.
  xdotool mousemove --window "$id" $((x1 + 60)) $((y1 + 40))
  hovered() { import -window "$id" "$shot" 2>/dev/null && bar_full "$1" "$shot"; }
  until_ok 30 hovered "$app" || fail "resting on $app's card does not fill its bar with ${color[$app]}: $(read -r l t r < <(card_of "$app"); pixel "$shot" $(((l + r) / 2)) $((t + 2)))"
  read -r x0 y0 x1 y1 < <(picture_of "$app")
  s=$(saturation "$shot" "$x0" "$y0" "$x1" "$y1")
  echo "hover on $app: bar ${color[$app]}, picture chroma $s%"
  [ "$s" -ge 8 ] || fail "the hovered $app card keeps a grey picture ($s%)"
  cp "$shot" "${ZL_SHOTS:-$work}/hover-$app-$theme.png" 2>/dev/null || true
done
bar_gone orvo "$shot" || fail "Orvo's bar stays after the pointer moved on"
xdotool mousemove --window "$id" 600 24
left_card() { import -window "$id" "$shot" 2>/dev/null && bar_gone castren "$shot"; }
until_ok 30 left_card || fail "Castren's bar stays after the pointer left"
s=$(read -r x0 y0 x1 y1 < <(picture_of castren); saturation "$shot" "$x0" "$y0" "$x1" "$y1")
[ "$s" -le 3 ] || fail "Castren's picture stays coloured after the pointer left ($s%)"
close_preview

# ---- long cells
open_preview long-cells
cell() { [ -s "$layout" ] && rects label 'nightly' | grep -q . && rects button '^Released$' | grep -q .; }
until_ok 60 cell || fail "no long version cell in the layout"
read -r _ cx0 cy0 cx1 cy1 < <(rects label 'nightly')
read -r _ next _ _ _ < <(rects button '^Released$')
echo "version cell x $cx0..$cx1, next column from $next"
drawn() { import -window "$id" "$shot" 2>/dev/null && marked "$shot" "$((cx1 - cx0))x$((cy1 - cy0))+$cx0+$cy0"; }
until_ok 60 drawn || fail "the version cell is empty"
cp "$shot" "${ZL_SHOTS:-$work}/long-cells-$theme.png" 2>/dev/null || true
# The gap between the columns holds nothing; the text runs up to the column's edge.
gap=$((next - cx1 - 2))
[ "$gap" -ge 2 ] || fail "the long version runs into the next column: it ends at x $cx1"
! marked "$shot" "${gap}x$((cy1 - cy0))+$((cx1 + 1))+$cy0" || fail "the long version is drawn past its column"
marked "$shot" "16x$((cy1 - cy0))+$((cx1 - 16))+$cy0" || fail "the long version stops well before its column's edge"
cp "$shot" "$work/before.png"
xdotool mousemove --window "$id" $(((cx0 + cx1) / 2)) $(((cy0 + cy1) / 2))
# The box of the whole text: what changed in the picture, once something did.
box() {
  import -window "$id" "$shot" 2>/dev/null || return 1
  read -r bw bh bx by < <(convert "$work/before.png" "$shot" -compose difference -composite -colorspace gray \
    -threshold 8% -format '%@' info: 2>/dev/null | sed 's/[x+]/ /g')
  [ "${bw:-0}" -gt 1 ] && [ "${bh:-0}" -gt 1 ]
}
until_ok 30 box || fail "resting on the long version shows nothing"
echo "hover box ${bw}x$bh at $bx,$by"
cp "$shot" "${ZL_SHOTS:-$work}/long-cells-hover-$theme.png" 2>/dev/null || true
[ "$bw" -gt $((cx1 - cx0)) ] || fail "the hover box (${bw} wide) is no wider than the column"
[ $((bx + bw)) -gt $((next + 20)) ] || fail "the hover box does not reach past the column"
[ "$by" -ge "$cy0" ] && [ "$by" -le $((cy1 + 40)) ] || fail "the hover box is not at the cell (y $by)"
marked "$shot" "${bw}x${bh}+$bx+$by" || fail "the hover box holds no text"
close_preview
echo "ok"
