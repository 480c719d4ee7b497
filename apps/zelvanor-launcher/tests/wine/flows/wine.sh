# Sourced by the Windows program's flows: Wine in a fresh prefix of the flow's own, with its
# server started by the flow itself, inside the flow's network namespace (a Windows process's
# sockets are the wineserver's, so a server started outside would reach another network). The
# flows define `fail` and `work`.

# Makes the prefix and starts its server; "${wine[@]}" runs a Windows program in it.
start_wine() {  # PREFIX
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Without address randomization (see scripts/test-win64-whole).
  wine=(setarch "$(uname -m)" -R "$(command -v wine || command -v wine64)")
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
