#!/usr/bin/env bash
# check_versions.sh PREVIEW THEME: the version dialog's drop-down open under Xvfb with a window
# manager: its list hangs below the face (the dialog centred in a 1120 x 760 window puts the face
# between y 341 and 375) and the row of the current choice is filled with the selection colour,
# one row (42 points) high.
set -euo pipefail
preview=${1:?window_preview binary}
theme=${2:?dark or light}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

shot="$work/versions.png"
timeout 120 "$preview" --scenario versions --theme "$theme" --screenshot "$shot" >"$work/log" 2>&1 || fail "no screenshot"
# Down the list's middle: the rows whose blue stands well above their red are the selection's.
column=$(convert "$shot" -crop 1x760+540+0 +repage -depth 8 txt:- | sed -n 's/^0,\([0-9]*\): (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \4/p')
read -r first last count < <(awk '$3 > $2 + 80 { if (!n) f = $1; l = $1; n++ } END { print f + 0, l + 0, n + 0 }' <<<"$column")
echo "selected row: y $first to $last ($count pixels)"
[ "$count" -ge 38 ] && [ "$count" -le 46 ] || fail "no selected row one row high under the face ($count pixels)"
[ $((last - first + 1)) = "$count" ] || fail "the selection fill is broken up"
[ "$first" -gt 375 ] || fail "the selected row is not below the face: it starts at $first"
# The list's frame sits just under the face: its other rows differ from the dialog around it.
marked "$shot" 430x40+325+380 || fail "no list under the face"
echo "ok"
