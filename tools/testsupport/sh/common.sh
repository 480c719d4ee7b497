# The shell kit of every window and Wine check (the window framework's, the preview's, the
# gallery's and the program's): a display and a network of the check's own, waiting, a home of the
# check's own, the window manager, one `fail` that prints the logs a check registered, a work
# folder and the end of what the check started, a watchdog, the program's process, and finding,
# following and pressing the program's window. The checks keep the processes they start in `pids`.

# Runs the calling script again in a network namespace of its own (and the namespaces of
# LETTERS, unshare's options) with its loopback up; inside it, returns at once. Without root the
# namespaces come with a user namespace that maps the caller to root.
own_network() {  # LETTERS SCRIPT ARGS...
  [ -z "${ZL_IN_NS:-}" ] || return 0
  local letters=n$1
  shift
  [ "$(id -u)" = 0 ] || letters=r$letters
  exec env ZL_IN_NS=1 unshare "-$letters" -- sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
}

# COMMAND on an Xvfb of its own (SCREEN, as xvfb_session.sh takes it), with a session bus of its
# own under --bus, as the array `display_cmd`.
display_command() {  # [--bus] SCREEN COMMAND...
  display_cmd=(env ZL_IN_XVFB=1 "$(dirname "${BASH_SOURCE[0]}")/xvfb_session.sh")
  if [ "$1" = --bus ]; then
    display_cmd+=("$2" dbus-run-session --)
    shift
  else
    display_cmd+=("$1")
  fi
  shift
  display_cmd+=("$@")
}
# Runs COMMAND that way and passes on its exit code.
on_own_display() { display_command "$@"; "${display_cmd[@]}"; }  # [--bus] SCREEN COMMAND...
# Runs the calling script again that way; inside it, returns at once.
own_display() {  # [--bus] SCREEN SCRIPT ARGS...
  [ -z "${ZL_IN_XVFB:-}" ] || return 0
  display_command "$@"
  exec "${display_cmd[@]}"
}

# What `fail` prints after its reason: the logs the check registered, each read when it fails
# (`log_on_failure TITLE PATH [LINES]`: PATH may hold a glob and ${variables} set later, quoted
# so that they are read then; the last LINES, or all), after what the check's own `before_fail`
# does first when it has one (a screenshot, the screenshots kept).
failure_logs=()
log_on_failure() {  # TITLE PATH [LINES]
  failure_logs+=("$1"$'\x1f'"$2"$'\x1f'"${3:-}")
}
fail() {  # TEXT...
  echo "FAIL: $*"
  ! declare -F before_fail >/dev/null || before_fail || true
  local entry title pattern lines path
  for entry in "${failure_logs[@]}"; do
    IFS=$'\x1f' read -r title pattern lines <<<"$entry"
    pattern=$(eval "echo \"$pattern\"" 2>/dev/null) || continue
    while IFS= read -r path; do
      [ -f "$path" ] || continue
      echo "--- $title${title:+ }($path)"
      if [ -n "$lines" ]; then tail -n "$lines" "$path"; else cat "$path"; fi
    done < <(compgen -G "$pattern" || true)
  done
  exit 1
}

until_ok() {  # SECONDS COMMAND...: until the command succeeds
  # Bounded by the clock, not by a count of tries: on a loaded machine one try (a screenshot
  # and its reading) can take far longer than the pause between them.
  local what="${*:2}"
  [ -z "${ZL_STEP_FILE:-}" ] || echo "$what (up to $1 s, from $(date +%T))" >"$ZL_STEP_FILE"
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
  [ -z "${ZL_STEP_FILE:-}" ] || echo "none since $what passed at $(date +%T)" >"$ZL_STEP_FILE"
}

# The store, the log and the single-instance token stay inside WORK; the program draws on X11 in
# English.
private_home() {  # WORK
  export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
  export SDL_VIDEODRIVER=x11 ZELVANOR_LAUNCHER_LOCALE=en
  # Mesa's software renderer draws in the calling thread: fewer threads to schedule on a loaded
  # machine, and a sanitized window draws faster without them.
  export LP_NUM_THREADS=0
  mkdir -p "$HOME"
}

# Starts openbox, logging to LOG, and waits until it manages the screen. With --taskbar PX the
# bottom PX pixels are kept out of the work area, as a Windows desktop keeps its taskbar's (Wine
# takes _NET_WORKAREA for the monitor's work area).
start_openbox() {  # [--taskbar PX] LOG
  local config=()
  if [ "$1" = --taskbar ]; then
    local rc
    rc=$(dirname "$3")/openbox-rc.xml
    sed "/<margins>/,/<\/margins>/ s|<bottom>[0-9]*</bottom>|<bottom>$2</bottom>|" /etc/xdg/openbox/rc.xml >"$rc"
    grep -q "<bottom>$2</bottom>" "$rc" || fail "openbox's rc.xml has no bottom margin to set"
    config=(--config-file "$rc")
    shift 2
  fi
  openbox --sm-disable "${config[@]}" >"$1" 2>&1 &
  pids+=($!)
  until_ok 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || fail "no window manager"
}

# Ends what the check started and waits (5 s each at most) until it has ended.
stop_started() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # A killed process may still be writing its files as it goes; the verdict is already given.
  for p in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
}

# A work folder of the check's own (mktemp's OPTIONS) in `work`, no processes yet in `pids`, and
# their end however the check ends: the watchdog, then the check's own `before_end_work` where it
# has one (a Wine server, a mount), what it started, and the folder.
begin_work() {  # [OPTIONS]
  work=$(mktemp -d "$@")
  pids=()
  trap end_work EXIT
  trap 'exit 143' TERM
}
end_work() {
  kill "${watchdog_pid:-}" 2>/dev/null || true
  ! declare -F before_end_work >/dev/null || before_end_work || true
  stop_started
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}

# The program the check started last, its process in `app`: whether it runs, whether it ended,
# and its exit code in `code` once it ends (after SECONDS, 60 unless given, the check fails with
# TEXT).
alive() { kill -0 "$app" 2>/dev/null; }
exited() { ! alive; }
await_exit() {  # [TEXT [SECONDS]]
  until_ok "${2:-60}" exited || fail "${1:-the program did not end}"
  code=0
  wait "$app" || code=$?
}

# Every process below PID, leaving out the tree of SKIP (the caller's own), parents before their
# children.
descendants() {  # PID SKIP
  ps -e -o pid=,ppid= | awk -v root="$1" -v skip="$2" '
    { kids[$2] = kids[$2] " " $1 }
    END {
      n = split(kids[root], q, " ")
      for (i = 1; i <= n; i++) {
        if (q[i] == skip) continue
        print q[i]
        m = split(kids[q[i]], more, " ")
        for (j = 1; j <= m; j++) q[++n] = more[j]
      }
    }'
}

# Fails the test when it has given no verdict within SECONDS: says which wait it was in and what
# still runs, then ends all of it, so a hang fails with its reason before ctest's limit, and no
# process left behind keeps ctest's output open. Call it once WORK exists; `fail` prints the logs,
# and the script needs `trap 'exit 143' TERM` for its EXIT trap to run.
watchdog() {  # SECONDS WORK
  local limit=$1 script=$$ fifo=$2/watchdog.fifo
  export ZL_STEP_FILE=$2/step
  mkfifo "$fifo"
  (
    trap - EXIT
    local me=$BASHPID
    # A read that nothing answers, rather than sleep: when the test ends and stops the watchdog,
    # no process of it is left behind holding what this shell holds (the X session's lock).
    read -r -t "$limit" _ <>"$fifo" || true
    # From here on the script's clean-up, which stops a watchdog that did not fire, must not stop
    # this one.
    trap '' TERM
    echo "--- still running after ${limit} s"
    mapfile -t below < <(descendants "$script" "$me")
    [ "${#below[@]}" -eq 0 ] || ps -o pid=,etime=,args= -p "$(IFS=,; echo "${below[*]}")" || true
    (fail "no verdict within ${limit} s; the last wait: $(cat "$ZL_STEP_FILE" 2>/dev/null || echo none)") || true
    kill -TERM "$script" "${below[@]}" 2>/dev/null || true
    # The program shuts down in order on TERM; one that is hung may never get to it.
    for _ in $(seq 1 50); do
      alive=()
      for p in "${below[@]}"; do kill -0 "$p" 2>/dev/null && alive+=("$p"); done
      [ "${#alive[@]}" -gt 0 ] || break
      sleep 0.1
    done
    [ "${#alive[@]}" -eq 0 ] || kill -KILL "${alive[@]}" 2>/dev/null || true
  ) &
  watchdog_pid=$!
}

# Reading a screenshot: one pixel as "R,G,B", and whether a region holds anything but one colour.
pixel() {  # FILE X Y
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
marked() {  # FILE GEOMETRY: some pixel of the region stands out from the rest
  local spread
  spread=$(convert "$1" -crop "$2" +repage -format "%[fx:int(255*(maxima.intensity-minima.intensity))]" info:)
  [ "$spread" -gt 20 ]
}

# The program's visible window (the title `window_name` matches, the program's unless the check
# sets another), or nothing (a search can meet a window that goes away), and whether one shows.
window_name='^Zelvanor Launcher$'
visible_window() { xdotool search --onlyvisible --name "$window_name" 2>/dev/null | head -n 1 || true; }
shown() { [ -n "$(visible_window)" ]; }
hidden() { [ -z "$(visible_window)" ]; }

# Keeps `id` on the program's window. A Wine flow once lost the X window it had found (every
# request to it failed; whether Wine replaced it or the program ended is not known): the check
# follows a window of the program that shows, and says so. None fails the check with its logs,
# or with --if-shown returns 1.
follow_window() {  # [--if-shown]
  [ -n "${id:-}" ] && xdotool getwindowname "$id" >/dev/null 2>&1 && return 0
  local found
  found=$(visible_window)
  if [ -z "$found" ]; then
    [ "${1:-}" != --if-shown ] || return 1
    fail "the window ${id:-(none)} is gone, and no other shows"
  fi
  echo "note: the window ${id:-} is gone; following $found"
  id=$found
}

# A press at a person's pace where the pointer is: it rests there half a second, and the button
# is held about 120 ms.
press_here() {
  sleep 0.5
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
}
# The same on the window $id, the pointer staying a moment after the release.
click() {  # X Y (window coordinates)
  follow_window
  xdotool mousemove --window "$id" "$1" "$2"
  press_here
  sleep 1
}
# A screenshot of the window $id as $shots/NAME.png, the pointer parked in its corner; with
# --if-shown, none when the window is gone and no other shows (a launcher that may have quit
# already, or the screenshot before a check's failure, which must not hide its reason).
shot() {  # NAME [--if-shown]
  follow_window "${2:-}" || return 0
  xdotool mousemove --window "$id" 1110 750
  sleep 0.7
  # Bounded: a grab of a window that goes away meanwhile (a launcher quitting for its update
  # helper) can wait for ever.
  timeout 20 import -window "$id" "$shots/$1.png"
}

# How far two renderers' pictures of one frame lie apart: "PIXELS DIFFERENT UNMATCHED", the
# pixels that differ at all and those that match neither the other picture's pixel at the same
# place nor the one above or below it, and a picture of the differences as DIFFERENCE.
renderers_apart() {  # A.png B.png DIFFERENCE.png
  local pixels different unmatched
  pixels=$(identify -format "%w*%h" "$1"); pixels=$((pixels))
  different=$(compare -metric AE "$1" "$2" "$3" 2>&1 || true)
  unmatched=$(convert \( "$1" "$2" -alpha off -compose difference -composite \) \
    \( "$1" \( "$2" -roll +0+1 \) -alpha off -compose difference -composite \) \
    \( "$1" \( "$2" -roll +0-1 \) -alpha off -compose difference -composite \) \
    -evaluate-sequence min -separate -evaluate-sequence max -threshold 0 -format "%[fx:int(mean*w*h+0.5)]" info:)
  echo "$pixels $different $unmatched"
}
renderers_apart_text() { echo "$2 of $1 pixels differ, $3 of them match no neighbour above or below"; }
# Whether they are alike. Direct3D and OpenGL rasterize the same triangles (both on Mesa's
# llvmpipe under Wine) and blend alike, but where a shape's horizontal edge runs exactly through
# pixel centres (shapes on half pixels: a few at 100 %, many at 150 % and 200 %) Direct3D's
# top-left rule takes the row at the shape's top edge and OpenGL, counting rows from the bottom,
# the row at its bottom edge. So a shape may lie a row apart at such an edge: at most 1 % of the
# picture differs, and of that at most MAX in 10,000 pixels of the picture matches neither the
# pixel at its place nor the one above or below it (a glyph's or an image's row that the moved
# edge shows or hides, a shadow's stacked edges). Measured over the preview's scenarios: up to 2
# in 10,000 at 100 % (a clock's text that moved on between the two), 15 at 150 %, 4 at 200 %; the
# checks allow 5 at 100 % and 20 on scaled displays. A missing, misplaced, discoloured or blurred
# shape breaks the second bound, a picture wrong as a whole the first.
renderers_alike() {  # MAX PIXELS DIFFERENT UNMATCHED
  [ "$3" -le $(($2 / 100)) ] 2>/dev/null && [ "$4" -le $(($2 * $1 / 10000)) ] 2>/dev/null
}
