#!/usr/bin/env bash
# check_japanese.sh PREVIEW: the window in Japanese on the machine scripts/setup prepares. The
# interface shows a Chinese or Japanese language only with a system face for it and English
# otherwise, so the toolbar's texts in Japanese say that the font search found a Japanese face.
set -euo pipefail
preview=${1:?window_preview binary}
source "$(dirname "$0")/xvfb_check.sh"
start_window_manager

layout="$work/layout.json"
timeout 120 "$preview" --scenario apps --theme dark --language ja --layout "$layout" --screenshot "$work/ja.png" \
  >"$work/log" 2>&1 || fail "no screenshot"
labels() { jq -r '.nodes[] | .label' "$layout"; }
for text in "アップデートを確認" "アプリを検索"; do
  labels | grep -qxF "$text" || fail "no '$text' in the window: it shows $(labels | grep -m1 -x 'Check for updates\|Search apps' || echo other texts)"
done
echo "ok"
