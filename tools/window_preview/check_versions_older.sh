#!/usr/bin/env bash
# check_versions_older.sh PREVIEW: Orvo's portable copy at 1.4.0 pinned to 1.3.0, which the check
# reported: the version dialog does not offer "Install version v1.3.0" (its button is disabled),
# it says why, and the card behind it offers it no more either.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

layout="$work/layout.json"
timeout 120 "$preview" --scenario versions-older --theme dark --layout "$layout" --screenshot "$work/older.png" \
  >"$work/log" 2>&1 || fail "no screenshot"
buttons() { jq -r '.nodes[] | select(.role == "button" and .label == "Install version v1.3.0") | .enabled' "$layout"; }
[ -n "$(buttons)" ] || fail "no \"Install version v1.3.0\" in the window"
echo "\"Install version v1.3.0\" enabled: $(buttons | tr '\n' ' ')"
! buttons | grep -qx true || fail "an older version is offered over a portable copy"
jq -e '.nodes[] | select(.label == "Going back to an older version of Orvo isn'"'"'t available for this kind of install yet.")' \
  "$layout" >/dev/null || fail "the dialog does not say why"
echo "ok"
