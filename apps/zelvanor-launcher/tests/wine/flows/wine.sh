# Sourced by the Windows program's flows: Wine in a fresh prefix of the flow's own, with its
# server started by the flow itself, inside the flow's network namespace (a Windows process's
# sockets are the wineserver's, so a server started outside would reach another network). The
# flows define `fail`; `begin_flow` makes `work`.

# The flow's work folder (mktemp's OPTIONS) and its end, whichever way the flow ends: the
# watchdog, what the flow started, the prefix's server and the folder go.
begin_flow() {  # [OPTIONS]
  work=$(mktemp -d "$@")
  pids=()
  trap end_flow EXIT
  trap 'exit 143' TERM
}
end_flow() {
  kill "${watchdog_pid:-}" 2>/dev/null || true
  stop_wine
  stop_started
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}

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
  # Without address randomization (see scripts/test-win64-whole).
  wine=(setarch "$(uname -m)" -R "$(command -v wine || command -v wine64)")
  [ -z "${ZL_WINE_USER:-}" ] || wine=(env USER="$ZL_WINE_USER" "${wine[@]}")
  mkdir -p "$WINEPREFIX"
  wineserver -p
  timeout 600 "${wine[@]}" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
}

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }

# The Windows form of a path on this computer (Wine's drive Z: is the root).
win_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# A registry value's data as "reg query" prints it, empty when there is none.
reg_value() {  # KEY NAME
  "${wine[@]}" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
