# Sourced by the Windows program's flows that run it against the loopback mirror and GitHub of
# ../../xvfb/loopback_suite.py with the suite apps' Windows Installer packages: the packages
# (wixl around msi_app.exe), the server, and the prefix with the test authority in its root
# store. The flows source tools/testsupport/sh/common.sh, ../../xvfb/loopback.sh and wine.sh first, run
# inside a network and mount namespace of their own, and define `fail` and `work`.

# The app's package DIR/STEM-VERSION-windows-x64.msi around MSI_APP; APP is the first 28 hex digits
# of the app's upgrade and component codes (one per app, across its versions); GATE 1 makes its
# install wait at GATE-FILE ($gate_file unless named).
gate_file='C:\zl-installer-gate'
package() {  # MSI_APP DIR NAME VERSION PRODUCT-CODE APP GATE [GATE-FILE]
  local stem=${3,,} gate=${8:-$gate_file}
  mkdir -p "$2" "$work/package"
  cp "$1" "$work/package/$stem.exe"
  # wixl finds the program relative to its working folder.
  (cd "$work/package" && wixl -a x64 -o "$2/$stem-$4-windows-x64.msi" -D Name="$3" -D Stem="$stem" -D Version="$4" \
    -D ProductCode="$5" -D UpgradeCode="{${6}1B00}" -D ComponentGuid="{${6}1C00}" -D ExeSource="$stem.exe" \
    -D Gate="$7" -D GateFile="$gate" "$(dirname "${BASH_SOURCE[0]}")/msi_app.wxs" >"$work/wixl.log" 2>&1) ||
    fail "wixl could not build $3 $4: $(cat "$work/wixl.log")"
}

# The hosts file bound over for the loopback hosts, the test authority in $work/ca, the server on
# FIXTURES (with stand-ins for Orvo's portable releases, which it always serves) logging to
# $work/server.log, and the Wine prefix $work/prefix with the authority in the computer's root
# store, where Windows looks for it. Sets log_file, record, marker and profile.
start_suite() {  # FIXTURES HTTPS_PROBE
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  echo "127.0.0.1 localhost $LOOPBACK_HOSTS" >"$work/hosts"
  mount --bind "$work/hosts" /etc/hosts
  # shellcheck disable=SC2086
  test_authority "$work/ca" $LOOPBACK_HOSTS
  for v in 1.0.0 0.9.0; do echo "orvo $v" >"$1/orvo-$v.exe"; done
  start_loopback_suite "$1" "$work/ca" "$work/server.log"
  pids+=("$loopback_pid")
  start_wine "$work/prefix"
  trust_root "$2" "$work/ca/ca.pem"
  find_profile
  record="$profile/Roaming/io.github.quenz.zelvanor-launcher/data/installed.json"
  # Where msi_app.exe notes its starts: the user's %TEMP%, as Wine sets it. cmd writes to a pipe
  # in the console's code page, which loses an account's letters outside it; /u writes UTF-16.
  local temp
  temp=$("${wine[@]}" cmd /u /c echo %TEMP% 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r')
  marker="$("${wine[@]}" winepath -u "$temp" 2>/dev/null | tr -d '\r')/zl-launched.txt"
  [ -d "$(dirname "$marker")" ] || fail "no temporary folder at $temp"
}

# Waits for the program's window, drawn at its first size; $id is the window.
await_window() {
  until_ok 120 shown || fail "no window"
  id=$(visible_window)
  until_ok 60 sh -c "xwininfo -id $id | grep -q IsViewable" || fail "the window is not viewable"
  xdotool getwindowgeometry "$id" | grep -q "Geometry: 1120x760" || fail "the window is not 1120 x 760"
}

# What a failed flow of the suite prints: the program's and the servers' logs; the flow keeps its
# screenshots (`before_fail`).
log_on_failure "the program's log file" '${log_file:-}' 60
for f in server.log wineboot.log run.log; do log_on_failure "" "$work/$f" 40; done
