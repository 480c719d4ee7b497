#!/usr/bin/env bash
# check_window.sh GALLERY THEME: runs the gallery under Xvfb and checks that its window appears at
# 1120 x 760 and that a pixel inside its one-point frame has the theme's background colour.
set -euo pipefail
gallery=${1:?gallery binary}
theme=${2:-dark}
if [ -z "${ZL_IN_XVFB:-}" ]; then
  exec env ZL_IN_XVFB=1 "$(dirname "$(readlink -f "$0")")/../../apps/zelvanor-launcher/tests/xvfb/xvfb_session.sh" \
    1280x1024x24 "$0" "$@"
fi
case "$theme" in
  dark) want="18,19,22" ;;
  light) want="242,241,238" ;;
  *) echo "unknown theme $theme" >&2; exit 2 ;;
esac
out=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
"$gallery" --theme "$theme" >"$out/log" 2>&1 &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name "^Zelvanor gallery$" | head -n 1)
geometry=$(xdotool getwindowgeometry "$id")
echo "$geometry"
grep -q "Geometry: 1120x760" <<<"$geometry" || { echo "wrong window size"; exit 1; }
# Let the first frames land, then read pixels of the window.
for _ in $(seq 1 50); do
  import -window "$id" "$out/shot.png" 2>/dev/null
  inside=$(convert "$out/shot.png" -format '%[fx:int(255*p{6,6}.r)],%[fx:int(255*p{6,6}.g)],%[fx:int(255*p{6,6}.b)]' info:)
  [ "$inside" = "$want" ] && break
  sleep 0.2
done
edge=$(convert "$out/shot.png" -format '%[fx:int(255*p{0,0}.r)],%[fx:int(255*p{0,0}.g)],%[fx:int(255*p{0,0}.b)]' info:)
echo "inside: $inside (want $want), frame: $edge"
[ "$inside" = "$want" ] || { cat "$out/log"; exit 1; }
[ "$edge" != "$want" ] || { echo "the one-point frame is missing"; exit 1; }
echo "ok"
