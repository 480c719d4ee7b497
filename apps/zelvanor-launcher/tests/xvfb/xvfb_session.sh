#!/usr/bin/env bash
# xvfb_session.sh SCREEN COMMAND...: runs COMMAND with DISPLAY on an Xvfb of its own (SCREEN as
# in "1600x1200x24") and ends the server after it, passing on COMMAND's exit code.
# Xvfb picks a free display number itself and writes it once it takes clients (-displayfd), so
# tests started at the same moment never race for one number the way `xvfb-run -a` can, and the
# command never starts before the server listens. Clients need this run's cookie.
set -euo pipefail
screen=${1:?screen, e.g. 1600x1200x24}
shift
[ "$#" -gt 0 ] || { echo "xvfb_session.sh: no command" >&2; exit 2; }
dir=$(mktemp -d)
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
cookie=$(mcookie)
touch "$dir/server" "$dir/client"
# The server reads every cookie of its file whatever display the entry names.
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$dir/server" 3>"$dir/displayfd" >"$dir/log" 2>&1 &
server=$!
display=
read -r -t 120 display <"$dir/displayfd" || true
if [ -z "$display" ]; then
  echo "xvfb_session.sh: Xvfb did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$display" XAUTHORITY="$dir/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
code=0
"$@" || code=$?
exit "$code"
