#!/usr/bin/env bash
# check_folder_escape.sh PREVIEW: the install dialog under Xvfb with a window manager, typed into
# with real key presses: the first Escape after typing a folder leaves the dialog open with the
# folder in its field, the second closes it.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

layout="$work/layout.json"
"$preview" --scenario dialog-install --theme dark --layout "$layout" >"$work/log" 2>&1 &
pids+=($!)
wait_for_window
field() { jq -r '[.nodes[] | select(.role == "textfield" and .label == "Install folder")][0] // empty | .text // ""' "$layout" 2>/dev/null; }
# The field as placed (on its first pass the dialog is measured out of sight).
has_field() { [ -s "$layout" ] && jq -e '.nodes[] | select(.role == "textfield" and .label == "Install folder" and .rect[0] >= 0)' "$layout" >/dev/null 2>&1; }
until_ok 60 has_field || fail "no install dialog with its folder field"
xdotool windowactivate --sync "$id" 2>/dev/null || true
# The field's left side: in the accent colour while it is being edited.
read -r fx fy < <(jq -r '[.nodes[] | select(.role == "textfield" and .label == "Install folder")][0].rect |
                        "\(.[0] | floor) \((.[1] + .[3]) / 2 | floor)"' "$layout")
shot="$work/screen.png"
edge() { import -window "$id" "$shot" 2>/dev/null && pixel "$shot" "$fx" "$fy"; }
# The field takes the keyboard as the dialog opens (its edge turns the accent colour); typing goes
# in from then on.
accent="45,129,255"
being_edited() { [ "$(edge)" = "$accent" ]; }
until_ok 60 being_edited || fail "the folder field does not take the keyboard: its edge is $(edge)"
folder='D:\Apps'
xdotool type --delay 120 "$folder"
typed() { [ "$(field)" = "$folder" ]; }
until_ok 30 typed || fail "the field holds '$(field)' after typing $folder"

editing=$(edge)
[ "$editing" = "$accent" ] || fail "the field is not being edited after the typing: its edge is $editing"
xdotool key --window "$id" Escape
# The frames after the key: the field is no longer edited, or the dialog is gone.
changed() { [ "$(edge)" != "$editing" ]; }
until_ok 30 changed || fail "nothing changed on the screen after the first Escape (the field's edge stays $editing)"
has_field || fail "the first Escape closed the dialog and dropped the typed folder"
[ "$(field)" = "$folder" ] || fail "the field holds '$(field)' after the first Escape"
echo "after the first Escape the dialog is open with $(field)"

xdotool key --window "$id" Escape
gone() { ! has_field; }
until_ok 30 gone || fail "the second Escape did not close the dialog"
echo "ok"
