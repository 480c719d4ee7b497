#!/usr/bin/env bash
# check_cjk_folder.sh PREVIEW: in an English window the install dialog's folder "D:\文書\アプリ"
# is drawn in the system's Chinese or Japanese face, not as one "?" a character. Five such letters
# take about five ems; as "?"s they took less than two.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

layout="$work/layout.json"
shot="$work/cjk.png"
timeout 120 "$preview" --scenario dialog-install-cjk --theme dark --layout "$layout" --screenshot "$shot" \
  >"$work/log" 2>&1 || fail "no screenshot"
read -r x0 y0 x1 y1 < <(jq -r '[.nodes[] | select(.role == "textfield" and .label == "Install folder")][0].rect |
                              map(floor) | @tsv' "$layout")
# The drawn text inside the field (inside its outline), trimmed to its ink.
convert "$shot" -crop "$((x1 - x0 - 4))x$((y1 - y0 - 4))+$((x0 + 2))+$((y0 + 2))" +repage -fuzz 15% -trim +repage "$work/ink.png"
width=$(identify -format %w "$work/ink.png")
echo "the folder's text is $width pixels wide"
# "D:\" and "\" take about 28 pixels at 14 points; five CJK letters about 70, five "?" about 38.
[ "$width" -ge 85 ] || fail "the folder's Chinese and Japanese letters are not drawn ($width pixels of text)"
echo "ok"
