#!/usr/bin/env bash
# xvfb_session.sh SCREEN COMMAND...: runs COMMAND with DISPLAY on an Xvfb of its own (SCREEN as
# in "1600x1200x24") and ends the server after it, passing on COMMAND's exit code.
# The display number is one no other session holds: each takes a lock on its number in a folder
# all of them share. Xvfb's own choice (-displayfd alone) takes no lock and looks only at the
# sockets of its network namespace, so sessions in namespaces of their own all took :0 and each
# replaced the others' socket file. -displayfd still tells when the
# server takes clients, so the command never starts before it listens. Clients need this run's
# cookie. -noreset: by default the server starts over whenever its last client leaves and drops
# every connection that comes in meanwhile; the checks' probes (xprop, xdotool) come and go before
# the window manager has connected, so under load its connection was dropped and it ended at once.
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
# Numbers well above those of desktops (:0) and of `xvfb-run -a` (from :99 up); one whose lock
# file or socket is there is another server's, running or left behind.
locks=/tmp/zl-xvfb-displays
mkdir -p "$locks"
chmod 1777 "$locks" 2>/dev/null || true
display=
failed=0
for n in $(seq 500 899); do
  [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
  # The lock lasts while this script or anything it started holds descriptor 9.
  exec 9>>"$locks/$n.lock" || continue
  flock -n 9 || { exec 9>&-; continue; }
  Xvfb ":$n" -noreset -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$dir/server" 3>"$dir/displayfd" >"$dir/log" 2>&1 &
  server=$!
  read -r -t 120 display <"$dir/displayfd" || true
  [ -z "$display" ] || break
  # Another server took the number after all: the next one.
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
  exec 9>&-
  failed=$((failed + 1))
  [ "$failed" -lt 10 ] || break
done
if [ -z "$display" ]; then
  echo "xvfb_session.sh: Xvfb did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$display" XAUTHORITY="$dir/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
code=0
# The command does not hold the lock: what it leaves behind must not keep the number taken.
"$@" 9>&- || code=$?
if [ "$code" -ne 0 ]; then
  { kill -0 "$server" 2>/dev/null && echo "--- X server :$display (running)" || echo "--- X server :$display (ended)"
    cat "$dir/log"; } >&2
fi
exit "$code"
