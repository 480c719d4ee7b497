#!/usr/bin/env bash
# x11.sh TESTS: runs the window framework's X11 tests (X11.*) of the test binary TESTS under
# Xvfb with the openbox window manager, with a private home.
set -euo pipefail
tests=${1:?test binary}
if [ -z "${ZL_IN_XVFB:-}" ]; then
  exec env ZL_IN_XVFB=1 "$(dirname "$0")/../../../../apps/zelvanor-launcher/tests/xvfb/xvfb_session.sh" 1280x1024x24 "$0" "$@"
fi
work=$(mktemp -d)
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
ZL_X11_TESTS=1 "$tests" --gtest_filter='X11.*'
