# Sourced by the program's Xvfb tests: waiting, and a home of the test's own.

until_ok() {  # SECONDS COMMAND...: until the command succeeds
  # Bounded by the clock, not by a count of tries: on a loaded machine one try (a screenshot
  # and its reading) can take far longer than the pause between them.
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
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
