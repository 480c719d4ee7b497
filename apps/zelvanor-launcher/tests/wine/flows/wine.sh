# Sourced by the Windows program's flows: Wine in a fresh prefix of the flow's own, with its
# server started by the flow itself, inside the flow's network namespace (a Windows process's
# sockets are the wineserver's, so a server started outside would reach another network). The
# flows register the logs their `fail` prints; `begin_work` (the shell kit's) makes `work`.

# The prefix's server goes at the end with what the flow started (begin_work).
before_end_work() { stop_wine; }

# On a failure, unless ZL_SHOTS names where they stay anyway: the flow's screenshots (in
# `shots`) are copied to ZL_FAILED_SHOTS, else to /tmp/zl-wine-NAME-failed.
keep_shots() {  # NAME
  [ -z "${ZL_SHOTS:-}" ] && [ -d "${shots:-}" ] || return 0
  local kept=${ZL_FAILED_SHOTS:-/tmp/zl-wine-$1-failed}
  rm -rf "$kept"
  cp -r "$shots" "$kept" 2>/dev/null && echo "--- screenshots kept in $kept"
}

# Makes the prefix and starts its server; "${wine[@]}" runs a Windows program in it.
# ZL_WINE_USER names the account: Wine names the profile folder ("C:\users\NAME", and with it
# USERPROFILE, APPDATA, LOCALAPPDATA and TEMP) after USER, so a name with letters outside ASCII
# stands for the Windows machine of a person named so.
start_wine() {  # PREFIX
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # An internal error of the program logs the addresses of its frames, for the check's failure.
  export ZELVANOR_LAUNCHER_BACKTRACE=1
  # Without address randomization (see scripts/test-win64-whole).
  wine=(setarch "$(uname -m)" -R "$(command -v wine || command -v wine64)")
  [ -z "${ZL_WINE_USER:-}" ] || wine=(env USER="$ZL_WINE_USER" "${wine[@]}")
  mkdir -p "$WINEPREFIX"
  wineserver -p
  timeout 600 "${wine[@]}" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
}

# The prefix's Windows user, that user's AppData folder and the program's log file in it: sets
# `user`, `profile` and `log_file`. Wine names
# the user after USER as start_wine passed it (ZL_WINE_USER's name, else the account's); a prefix
# without that folder was made for another name, and a check would look in the wrong profile.
find_profile() {
  user=${ZL_WINE_USER:-${USER:-$(whoami)}}
  [ -d "$WINEPREFIX/drive_c/users/$user" ] ||
    fail "the prefix has no profile folder \"$user\" (ZL_WINE_USER names the prefix's user)"
  profile=$WINEPREFIX/drive_c/users/$user/AppData
  log_file="$profile/Local/Zelvanor Launcher/logs/zelvanor-launcher.log"
}
# The test authority CA.pem in the computer's root store, through the HTTPS probe PROBE.exe: the
# program then trusts the loopback servers as Windows would (Wine would accept them without it).
trust_root() {  # PROBE.exe CA.pem
  "${wine[@]}" "$1" trust-root "$(win_path "$2")" >"$work/trust.log" 2>&1 ||
    fail "the test authority did not go into the root store: $(cat "$work/trust.log")"
}

# The beginning every flow of the Windows program shares, after its display and network: the work
# folder, the screenshots' folder (ZL_SHOTS, else one in the work folder) kept as NAME when the flow
# fails, after a last screenshot of the window $id (`flow_before_fail`), and the watchdog's LIMIT
# (`flow_limit`); the program in English, Mesa drawing in the calling thread.
begin_program_flow() {  # NAME LIMIT
  begin_work
  shots=${ZL_SHOTS:-$work/shots}
  mkdir -p "$shots"
  flow_name=$1
  flow_limit=$2
  before_fail() { flow_before_fail; }
  export ZELVANOR_LAUNCHER_LOCALE=en LP_NUM_THREADS=0
}
flow_before_fail() {
  # Bounded: a grab of a window that goes away meanwhile can wait for ever.
  [ -n "${id:-}" ] && timeout 20 import -window "$id" "$shots/failed.png" 2>/dev/null || true
  keep_shots "$flow_name"
}

# Only the flow's own prefix: without one, wineserver -k would stop the account's default prefix's.
stop_wine() { [ -z "${WINEPREFIX:-}" ] || wineserver -k >/dev/null 2>&1 || true; }

# The Windows form of a path on this computer (Wine's drive Z: is the root).
win_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# A registry value's data as "reg query" prints it, empty when there is none.
reg_value() {  # KEY NAME
  "${wine[@]}" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
