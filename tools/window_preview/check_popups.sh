#!/usr/bin/env bash
# check_popups.sh PREVIEW: popups fit the window, clicked open at a person's pace under Xvfb with a
# window manager, at 1120 x 760 and at 720 x 560: Orvo's "…" menu shows every item whole inside the
# window, and the version choice's list (three rows while the releases load) is as tall as its rows
# and ends inside the window.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

layout="$work/layout.json"
node() {  # ROLE LABEL: the node's rectangle "x0 y0 x1 y1", or nothing
  jq -r --arg r "$1" --arg l "$2" '[.nodes[] | select(.role == $r and .label == $l)][0] // empty | .rect | map(floor) | @tsv' \
    "$layout" 2>/dev/null
}
press() {  # ROLE LABEL
  local rect
  rect=$(node "$1" "$2")
  [ -n "$rect" ] || fail "no $1 '$2' to click"
  read -r x0 y0 x1 y1 <<<"$rect"
  click $(((x0 + x1) / 2)) $(((y0 + y1) / 2))
}
inside() {  # X0 Y0 X1 Y1: within the window
  [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ "$3" -le "$w" ] && [ "$4" -le "$h" ]
}
items=("Choose version" "Release notes" "Open" "Show in Explorer" "Reinstall" "Uninstall…" "Website"
  "GitHub repository" "All releases" "Hide App")
menu_fits() {
  local item rect
  for item in "${items[@]}"; do
    rect=$(node button "$item")
    [ -n "$rect" ] || return 1
    # shellcheck disable=SC2086
    inside $rect || return 1
  done
}
list_fits() {  # ROWS: the open list holds that many rows and is as tall as they are
  local rect
  rect=$(node list "")
  [ -n "$rect" ] || return 1
  read -r _ y0 _ y1 <<<"$rect"
  # shellcheck disable=SC2086
  inside $rect && [ $((y1 - y0)) -le $(($1 * 42 + 12)) ]
}

combo_shown() {  # placed: the dialog is measured out of sight first
  local rect
  rect=$(node combobox "Latest release")
  # shellcheck disable=SC2086
  [ -n "$rect" ] && inside $rect
}

for size in 1120x760 720x560; do
  w=${size%x*}
  h=${size#*x}
  rm -f "$layout"
  "$preview" --scenario apps --theme dark --size "$size" --layout "$layout" >"$work/log" 2>&1 &
  pids+=($!)
  wait_for_window "$size"
  orvo_shown() { [ -n "$(node button "More actions for Orvo")" ]; }
  until_ok 60 orvo_shown || fail "no Orvo card at $size"
  id=$(visible_window)
  press button "More actions for Orvo"
  until_ok 30 menu_fits || fail "at $size the menu's items are not all inside the window: $(node list "")"
  echo "$size: every menu item inside the window (menu at $(node list ""))"
  press button "Choose version"
  until_ok 30 combo_shown || fail "no version choice at $size"
  press combobox "Latest release"
  until_ok 30 list_fits 3 || fail "at $size the version list is not as tall as its three rows inside the window: $(node list "")"
  echo "$size: the version list fits its rows (at $(node list ""))"
  close_preview
done
echo "ok"
