# Sourced by the program's Xvfb tests: waiting, and a home of the test's own.

until_ok() {  # SECONDS COMMAND...: until the command succeeds
  local seconds=$1; shift
  for _ in $(seq 1 $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The store, the log and the single-instance token stay inside WORK; the program draws on X11 in
# English.
private_home() {  # WORK
  export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
  export SDL_VIDEODRIVER=x11 ZELVANOR_LAUNCHER_LOCALE=en
  mkdir -p "$HOME"
}
