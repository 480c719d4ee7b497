#!/usr/bin/env bash
# wine_renderers.sh PREVIEW.exe SCENARIO...: the Windows preview under Wine on Xvfb with openbox,
# in a fresh Wine prefix: each scenario is played to its picture in the dark theme on Direct3D 11
# and on OpenGL (TOVIK_RENDER_BACKEND), at 96 dpi and, with the account's LogPixels, at 144 and
# 192 (150 % and 200 %), and the two renderers' pictures are compared (renderers_apart). The
# pictures are copied into ZL_WINE_SHOTS when that is set.
set -euo pipefail
preview=$(readlink -f "${1:?window_preview.exe}")
shift
[ "$#" -gt 0 ] || { echo "FAIL: no scenario named"; exit 2; }
here=$(dirname "$(readlink -f "$0")")
source "$here/../testsupport/sh/common.sh"
own_display 2400x1600x24 "$0" "$preview" "$@"

begin_work
: "${WINEPREFIX:=$work/prefix}"
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine without address randomization (see scripts/test-win64-whole).
wine=(setarch "$(uname -m)" -R "$(command -v wine || command -v wine64)")
before_end_work() { wineserver -k >/dev/null 2>&1; }
log_on_failure "" "$work/play.log"
watchdog "${ZL_CHECK_LIMIT:-840}" "$work"
export ZELVANOR_LAUNCHER_LOCALE=en LP_NUM_THREADS=0

mkdir -p "$WINEPREFIX"
wineserver -p
timeout 300 "${wine[@]}" wineboot -i >"$work/play.log" 2>&1 || fail "wineboot failed"
start_openbox "$work/wm.log"
# The pointer off the window: a hover eases in over real time, which each renderer's frames meet
# at other moments.
xdotool mousemove 0 0

# The scenario's picture on one renderer as $work/NAME.png; the preview saves it and ends.
play() {  # SCENARIO BACKEND DPI
  local shot="$1-$2-$3.png"
  (cd "$work" && TOVIK_RENDER_BACKEND=$2 timeout 280 "${wine[@]}" "$preview" --scenario "$1" --theme dark \
    --screenshot "$shot") >"$work/play.log" 2>&1 || fail "$1 on $2 at $3 dpi: the preview ended with $?"
  [ -s "$work/$shot" ] || fail "$1 on $2 at $3 dpi: no picture"
}
for dpi in 96 144 192; do
  "${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >"$work/play.log" 2>&1 ||
    fail "reg add LogPixels failed"
  for scenario in "$@"; do
    play "$scenario" dx11 "$dpi"
    play "$scenario" gl "$dpi"
    d="$work/$scenario-dx11-$dpi.png" g="$work/$scenario-gl-$dpi.png"
    [ "$(identify -format %wx%h "$d")" = "$(identify -format %wx%h "$g")" ] ||
      fail "$scenario at $dpi dpi: Direct3D 11 draws $(identify -format %wx%h "$d"), OpenGL $(identify -format %wx%h "$g")"
    apart=$(renderers_apart "$d" "$g" "$work/$scenario-difference-$dpi.png")
    if [ -n "${ZL_WINE_SHOTS:-}" ]; then
      mkdir -p "$ZL_WINE_SHOTS"
      cp "$d" "$g" "$work/$scenario-difference-$dpi.png" "$ZL_WINE_SHOTS/"
    fi
    max=20
    [ "$dpi" != 96 ] || max=5
    renderers_alike "$max" $apart ||
      fail "$scenario at $dpi dpi: Direct3D 11 and OpenGL draw apart: $(renderers_apart_text $apart)"
    echo "ok: $scenario at $dpi dpi: $(identify -format %wx%h "$d"), $(renderers_apart_text $apart)"
  done
done
echo "ok"
