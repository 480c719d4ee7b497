#!/usr/bin/env bash
# check_cjk_folder.sh PREVIEW: in an English window the install dialog's folder is drawn in the
# system's Chinese, Japanese or Korean faces, not as one "?" a character: "D:\文書\アプリ" (five
# letters take about five ems; as "?"s they took less than two), and "D:\アプリ\这个软件\한국어폴더",
# whose simplified Chinese letters the Japanese face that the kana bring has not and whose Hangul
# needs a Korean face (about 168 pixels of text; with a "?" for each of those nine letters, 129).
# ZL_SHOTS keeps the screenshots.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

# SCENARIO LEAST_WIDTH: the drawn text inside the folder field, trimmed to its ink, is at least
# that wide.
check_folder() {
  local layout="$work/$1.json" shot="$work/$1.png" x0 y0 x1 y1 width
  timeout 120 "$preview" --scenario "$1" --theme dark --layout "$layout" --screenshot "$shot" \
    >"$work/log" 2>&1 || fail "$1: no screenshot"
  cp "$shot" "${ZL_SHOTS:-$work}/$1.png" 2>/dev/null || true
  read -r x0 y0 x1 y1 < <(jq -r '[.nodes[] | select(.role == "textfield" and .label == "Install folder")][0].rect |
                                map(floor) | @tsv' "$layout")
  convert "$shot" -crop "$((x1 - x0 - 4))x$((y1 - y0 - 4))+$((x0 + 2))+$((y0 + 2))" +repage -fuzz 15% -trim +repage "$work/ink.png"
  width=$(identify -format %w "$work/ink.png")
  echo "$1: the folder's text is $width pixels wide"
  [ "$width" -ge "$2" ] || fail "$1: the folder's Chinese, Japanese or Korean letters are not drawn ($width pixels of text)"
}
# At 14 points "D:\" and "\" take about 28 pixels, a CJK letter about 14, a "?" about 8.
check_folder dialog-install-cjk 85
check_folder dialog-install-cjk-mixed 150
echo "ok"
