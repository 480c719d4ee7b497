#!/usr/bin/env bash
# check_settings.sh PREVIEW THEME: the settings dialog under Xvfb with a window manager. At 1120
# points wide its pages stand in two columns: four vertical panel strokes (each column's left and
# right edge) with a 32-point gap of plain background between the columns; at 800 wide in one
# column: two strokes only.
set -euo pipefail
preview=${1:?window_preview binary}
theme=${2:?dark or light}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

# The x of every column in the rows 140..459 that is the panel stroke's colour in 80 % of them.
stroke_columns() {  # FILE WIDTH LEFT_EDGE
  local line
  line=$(pixel "$1" "$3" 300)
  local w=$(($2 - 2 * $3 + 2))
  # The raw pixels counted in Python: ImageMagick's text listing of them, read with sed and awk,
  # took some 18 s per picture on a loaded machine.
  convert "$1" -crop "${w}x320+$(($3 - 1))+140" +repage -depth 8 rgb:- |
    /usr/bin/python3 -c '
import sys
width, left, line = int(sys.argv[1]), int(sys.argv[2]), bytes(int(c) for c in sys.argv[3].split(","))
data = sys.stdin.buffer.read()
rows = len(data) // (3 * width)
n = [0] * width
for y in range(rows):
    row = data[3 * width * y:3 * width * (y + 1)]
    for x in range(width):
        if row[3 * x:3 * x + 3] == line:
            n[x] += 1
print(" ".join(str(x + left) for x in range(width) if n[x] >= 256), end=" ")
' "$w" "$(($3 - 1))" "$line"
}

for width in 1120 800; do
  shot="$work/settings-$width.png"
  timeout 120 "$preview" --scenario settings --theme "$theme" --size "${width}x760" --screenshot "$shot" >"$work/log-$width" 2>&1 ||
    fail "no screenshot at $width"
  body=$((width - 64 < 1000 ? width - 64 : 1000))
  # The frame's outer stroke, then 24 points of margin: the first panel's left edge.
  left=$(((width - body - 2) / 2 + 25))
  columns=$(stroke_columns "$shot" "$width" "$left")
  echo "$width wide: panel strokes at x $columns"
  read -r -a xs <<<"$columns"
  if [ "$width" = 1120 ]; then
    [ "${#xs[@]}" = 4 ] || fail "two columns need four panel strokes, found ${#xs[@]}"
    gap=$((xs[2] - xs[1] - 1))
    [ "$gap" -ge 30 ] && [ "$gap" -le 34 ] || fail "the gap between the columns is $gap pixels"
    middle=$(((xs[1] + xs[2]) / 2))
    [ "$(pixel "$shot" "$middle" 300)" = "$(pixel "$shot" $((left - 10)) 300)" ] || fail "the gap is not plain background"
  else
    [ "${#xs[@]}" = 2 ] || fail "one column has two panel strokes, found ${#xs[@]}"
  fi
done
echo "ok"
