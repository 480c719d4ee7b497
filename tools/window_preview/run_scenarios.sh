#!/usr/bin/env bash
# run_scenarios.sh PREVIEW: every scenario of the preview plays in the real window under Xvfb for
# 120 frames drawn without waiting and ends cleanly, in both themes.
set -euo pipefail
preview=${1:?window_preview binary}
if [ -z "${ZL_IN_XVFB:-}" ]; then
  exec env ZL_IN_XVFB=1 xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
mapfile -t names < <("$preview" --list | cut -d' ' -f1)
[ "${#names[@]}" -ge 6 ] || { echo "FAIL: only ${#names[@]} scenarios"; exit 1; }
for name in "${names[@]}"; do
  for theme in dark light; do
    if ! timeout 120 "$preview" --scenario "$name" --theme "$theme" --max-frames 120 >"$work/log" 2>&1; then
      echo "FAIL: $name ($theme)"
      cat "$work/log"
      exit 1
    fi
  done
  echo "$name: played"
done
echo "ok"
