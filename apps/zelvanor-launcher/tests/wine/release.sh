#!/usr/bin/env bash
# release.sh SCENARIO BUILD VERSION RELEASE SHOTS: the launcher's own release files, as a person on
# Windows gets them (scripts/release --from BUILD packs the program of that Windows build into
# RELEASE). Screenshots of each step are kept in SHOTS when a scenario fails (and in ZL_WINE_SHOTS,
# when that is set, when it passes).
#   files     scripts/release makes the portable ZIP and the installer under the names the
#             self-update picks, with "SHA256SUMS.txt" over both; the ZIP holds the program alone;
#             a version that is none is refused and makes nothing; unsigned, it warns that the
#             files are for testing; given a certificate and key, both files are signed and it
#             says so
#   msi       in a fresh Wine prefix, the package installs for the user as a double-click runs it
#             (the full interface): its progress dialog shows, then the program starts and shows
#             its window; the program is in the local application data's "Programs\Zelvanor
#             Launcher", with the Start-menu shortcut and the uninstall entry with the version,
#             name, maker, icon, folder and help link, and no Repair; the program starts from the
#             shortcut, its data in the local application data; a newer package replaces it
#             as the self-update runs it (/passive: one entry, the newer version and the folder,
#             nothing started), an older one is refused (/qn); msiexec /x removes the program, the
#             shortcut and the entry
#   portable  the ZIP unpacked into a folder with "portable.txt" beside the program: it prints
#             its version, starts, shows its window and keeps its data beside itself
#             ("ZelvanorLauncherData\data"), none in the account's application data (where only the
#             account's single-instance token goes)
# Each runs under Wine on Xvfb with openbox, in a network of its own (the single-instance port is
# then the scenario's alone), bounded by a watchdog.
set -euo pipefail
scenario=${1:?scenario}
build=$(readlink -f "${2:?Windows build folder}")
version=${3:?version}
release=$(readlink -m "${4:?release folder}")
shots_kept=$(readlink -m "${5:?screenshot folder}")
here=$(dirname "$(readlink -f "$0")")
source_dir=$(readlink -f "$here/../../../..")
zip_name=zelvanor-launcher-$version-windows-x64-portable.zip
msi_name=zelvanor-launcher-$version-windows-x64.msi
source "$here/../../../../tools/testsupport/sh/common.sh"

if [ "$scenario" = files ]; then
  rm -rf "$release"
  if "$source_dir/scripts/release" --from "$build" --version "v$version" "$release" >/dev/null 2>&1; then
    fail "a version written with a \"v\" was taken"
  fi
  [ ! -e "$release" ] || fail "a refused version left $release behind"
  "$source_dir/scripts/release" --from "$build" "$release" 2>"$release.err" || fail "scripts/release failed"
  grep -q "warning: nothing is signed" "$release.err" || fail "an unsigned release gave no warning: $(cat "$release.err")"
  grep -q "for testing only" "$release.err" || fail "the warning does not say the files are for testing"
  rm -f "$release.err"
  [ "$(cd "$release" && ls | sort)" = "$(printf '%s\n' SHA256SUMS.txt "$msi_name" "$zip_name" | sort)" ] ||
    fail "the release folder holds: $(ls "$release")"
  [ "$(cut -c 67- "$release/SHA256SUMS.txt")" = "$(printf '%s\n' "$zip_name" "$msi_name")" ] ||
    { cat "$release/SHA256SUMS.txt"; fail "SHA256SUMS.txt does not list both files"; }
  (cd "$release" && sha256sum --quiet -c SHA256SUMS.txt) || fail "a checksum does not match its file"
  [ "$(unzip -Z1 "$release/$zip_name")" = zelvanor-launcher.exe ] ||
    fail "the ZIP holds $(unzip -Z1 "$release/$zip_name" | tr '\n' ' ')"
  unzip -p "$release/$zip_name" zelvanor-launcher.exe | cmp -s - "$build/bin/zelvanor-launcher.exe" ||
    fail "the ZIP's program is not the build's"
  echo "ok: $zip_name, $msi_name and SHA256SUMS.txt"
  # Signed with a certificate and key: the ZIP's program and the installer carry the signature,
  # and the checksums are the signed files'.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 1 \
    -subj "/CN=Zelvanor Launcher test signer/O=Dovrane LLC" >/dev/null 2>&1 || fail "no test certificate"
  ZL_RELEASE_SIGN_CERT=$tmp/cert.pem ZL_RELEASE_SIGN_KEY=$tmp/key.pem \
    "$source_dir/scripts/release" --from "$build" "$tmp/signed" >"$tmp/signed.log" 2>&1 || fail "the signed release failed"
  grep -q "are signed with $tmp/cert.pem" "$tmp/signed.log" || fail "the signed release does not say so: $(cat "$tmp/signed.log")"
  if grep -q "nothing is signed" "$tmp/signed.log"; then fail "the signed release warns that nothing is signed"; fi
  (cd "$tmp/signed" && sha256sum --quiet -c SHA256SUMS.txt) || fail "a signed file's checksum does not match"
  unzip -p "$tmp/signed/$zip_name" zelvanor-launcher.exe >"$tmp/program.exe"
  for signed in "$tmp/program.exe" "$tmp/signed/$msi_name"; do
    osslsigncode verify -CAfile "$tmp/cert.pem" -in "$signed" >"$tmp/verify.log" 2>&1 ||
      { cat "$tmp/verify.log"; fail "$(basename "$signed") is not signed by the given certificate"; }
  done
  echo "ok: signed with ZL_RELEASE_SIGN_CERT and ZL_RELEASE_SIGN_KEY"
  exit 0
fi
[ -f "$release/$msi_name" ] && [ -f "$release/$zip_name" ] || { echo "FAIL: no release files in $release"; exit 1; }

own_network "" "$0" "$@"
own_display 1600x1200x24 "$0" "$@"

source "$here/flows/wine.sh"
begin_work
shots=$work/shots
mkdir -p "$shots"
step=0
screen() {  # NAME: the whole screen, numbered in the order taken
  step=$((step + 1))
  import -window root "$shots/$(printf %02d "$step")-$1.png" 2>/dev/null || true
}
before_fail() {
  screen failed
  rm -rf "$shots_kept/$scenario"
  mkdir -p "$shots_kept/$scenario" && cp "$shots"/*.png "$shots_kept/$scenario/" 2>/dev/null &&
    echo "screenshots: $shots_kept/$scenario"
}
log_on_failure "" "$work/*.log" 40
log_on_failure "the program's log file" '${log_file:-}' 40
watchdog 800 "$work"
export ZELVANOR_LAUNCHER_LOCALE=en LP_NUM_THREADS=0

start_wine "$work/prefix"
find_profile
account_data="$profile/Local/Zelvanor Launcher"
start_openbox "$work/wm.log"

# The processes of this prefix (other checks run Wine beside this one).
ours() { for pid in $(pgrep -f 'zelvanor-launcher\.exe' || true); do
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"; done; true; }
# Whether one of them runs from the program file PROGRAM (Wine names it by its Windows path).
running_from() {  # PROGRAM
  local windows pid
  windows=$("${wine[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r')
  for pid in $(ours); do tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qiF -- "$windows" && return 0; done
  return 1
}
none_ours() { [ -z "$(ours)" ]; }
stop_program() {
  "${wine[@]}" taskkill /f /im zelvanor-launcher.exe >/dev/null 2>&1 || true
  until_ok 60 none_ours || fail "the program did not end"
}
# The window is there and drawn: not one colour inside.
window_drawn() {
  local id
  id=$(visible_window)
  [ -n "$id" ] && import -window "$id" "$work/window.png" 2>/dev/null && marked "$work/window.png" 1000x400+60+200
}
check_version() {  # PROGRAM
  # Wine's own complaints go to the standard error (a "wine client error" of a thread Wine ends
  # with the process, now and then): the program's answer is its standard output.
  "${wine[@]}" "$1" --version >"$work/version.log" 2>"$work/version-errors.log" || fail "--version ended with $?"
  [ "$(tr -d '\r' <"$work/version.log")" = "zelvanor-launcher $version" ] ||
    fail "--version printed $(od -c "$work/version.log" | head -n 3)"
}

msiexec() {  # ARGS...: msiexec's exit code (Wine passes all of it; the shell keeps its low byte)
  local code=0
  "${wine[@]}" msiexec "$@" >>"$work/msiexec.log" 2>&1 || code=$?
  return "$code"
}
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk '$1 == "ProductCode" { print $2 }'; }
uninstall_key() { echo "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$2"; }
# The root that holds the product's uninstall entry, or nothing. Windows puts a per-user
# product's entry in the user's registry; Wine 8 writes every entry into the machine's.
arp_root() {  # PRODUCT_CODE
  local root
  for root in HKCU HKLM; do
    [ -n "$(reg_value "$(uninstall_key "$root" "$1")" DisplayName)" ] && { echo "$root"; return; }
  done
  true
}

case "$scenario" in
  msi)
    folder="$profile/Local/Programs/Zelvanor Launcher"
    program=$folder/zelvanor-launcher.exe
    shortcut="$profile/Roaming/Microsoft/Windows/Start Menu/Programs/Zelvanor Launcher.lnk"
    code=$(product_code "$release/$msi_name")
    [ -n "$code" ] || fail "the package names no product code"

    # A double-click: msiexec /i with its full interface. The log goes into a pipe that
    # msi_log_hold.py reads; it stops reading once the progress dialog is up, so the install waits
    # on its next log lines with the dialog on screen until the check has seen it.
    mkfifo "$work/full-ui.fifo"
    python3 "$here/msi_log_hold.py" "$work/full-ui.fifo" "$work/install.log" "$work/held" "$work/go" &
    pids+=($!)
    "${wine[@]}" msiexec /i "$(win_path "$release/$msi_name")" "/l*v+" "$(win_path "$work/full-ui.fifo")" \
      >>"$work/msiexec.log" 2>&1 &
    installing=$!
    until_ok 300 test -s "$work/held" || fail "the installer wrote no log"
    [ "$(cat "$work/held")" = held ] || fail "the installer ended before its progress dialog"
    setup_window() { xdotool search --onlyvisible --name '^Zelvanor Launcher Setup$' 2>/dev/null | head -n 1 || true; }
    # Its title, a progress bar and a Cancel button: drawn, not one colour.
    progress_drawn() {
      local id
      id=$(setup_window)
      [ -n "$id" ] && import -window "$id" "$work/progress.png" 2>/dev/null && marked "$work/progress.png" 400x120+20+20
    }
    until_ok 120 progress_drawn || fail "no progress window while the install runs"
    screen progress
    [ -z "$(visible_window)" ] || fail "the program's window showed while the install still ran"
    : >"$work/go"
    wait "$installing" || fail "the double-clicked install ended with $?"
    until_ok 120 window_drawn || fail "no program window after the double-clicked install"
    screen started-by-install
    [ -z "$(setup_window)" ] || fail "the progress window stayed after the install"
    running_from "$program" || fail "the window is not the installed program's: $(for p in $(ours); do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
    stop_program
    echo "ok: a double-click shows the install's progress, then starts the program"

    test -f "$program" || fail "no program at $program"
    unzip -p "$release/$zip_name" zelvanor-launcher.exe | cmp -s - "$program" ||
      fail "the installed program is not the one the ZIP carries"
    test -f "$shortcut" || fail "no Start-menu shortcut at $shortcut"
    root=$(arp_root "$code")
    [ -n "$root" ] || fail "no uninstall entry for $code"
    [ "$root" = HKCU ] || echo "Wine: the per-user product's uninstall entry is under $root, not the user's"
    key=$(uninstall_key "$root" "$code")
    location="$("${wine[@]}" winepath -w "$folder" 2>/dev/null | tr -d '\r')\\"
    for expected in "DisplayName=Zelvanor Launcher" "DisplayVersion=${version%%[-+]*}" "Publisher=Dovrane LLC" \
      "InstallLocation=$location" "HelpLink=https://github.com/quenz/zelvanor/discussions" "NoRepair=0x1" \
      "NoModify=0x1"; do
      [ "$(reg_value "$key" "${expected%%=*}")" = "${expected#*=}" ] ||
        fail "the uninstall entry's ${expected%%=*} is \"$(reg_value "$key" "${expected%%=*}")\", want \"${expected#*=}\""
    done
    # The entry's icon, kept where Windows Installer keeps a per-user product's icons.
    cmp -s "$profile/Roaming/Microsoft/Installer/$code/ZelvanorLauncher.ico" \
      "$build/apps/zelvanor-launcher/resources/zelvanor-launcher.ico" || fail "the product's icon is not the program's"
    echo "ok: installed for the user: $program, the Start-menu shortcut, the uninstall entry ($root) of $version"

    check_version "$program"
    # Started as a person does, from the Start menu's entry.
    "${wine[@]}" start /unix "$shortcut" >"$work/start.log" 2>&1 || fail "the shortcut did not start (exit $?)"
    until_ok 120 window_drawn || fail "no window after starting the shortcut"
    screen installed-window
    running_from "$program" || fail "the window is not the installed program's: $(for p in $(ours); do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
    log_file="$account_data/logs/zelvanor-launcher.log"
    until_ok 60 test -s "$log_file" || fail "no log file at $log_file"
    stop_program
    echo "ok: the shortcut starts the installed program; its data is in $account_data"

    # A newer package replaces the installed one; an older one does not go over it.
    IFS=. read -r major minor patch <<<"${version%%[-+]*}"
    newer=$major.$minor.$((patch + 1))
    "$source_dir/scripts/release" --from "$build" --version "$newer" "$work/newer" >"$work/release-newer.log" 2>&1 ||
      fail "scripts/release --version $newer failed"
    newer_msi=$work/newer/zelvanor-launcher-$newer-windows-x64.msi
    newer_code=$(product_code "$newer_msi")
    [ "$newer_code" != "$code" ] || fail "both versions' packages name the product code $code"
    # As the self-update runs it: no interface sequence, so nothing is started, and the entry is
    # still written in full.
    msiexec /i "$(win_path "$newer_msi")" /passive /norestart /l*v "$(win_path "$work/upgrade.log")" ||
      fail "the newer package ended with $?"
    none_ours || fail "a silent install started the program"
    [ -z "$(arp_root "$code")" ] || fail "the older version's uninstall entry stayed after the newer package"
    root=$(arp_root "$newer_code")
    [ -n "$root" ] || fail "no uninstall entry for the newer version"
    key=$(uninstall_key "$root" "$newer_code")
    for expected in "DisplayVersion=$newer" "InstallLocation=$location"; do
      [ "$(reg_value "$key" "${expected%%=*}")" = "${expected#*=}" ] ||
        fail "after the silent upgrade the entry's ${expected%%=*} is \"$(reg_value "$key" "${expected%%=*}")\", want \"${expected#*=}\""
    done
    test -f "$program" || fail "the newer package left no program"
    if msiexec /i "$(win_path "$release/$msi_name")" /qn /l*v "$(win_path "$work/downgrade.log")"; then
      fail "the older package went over the newer one"
    fi
    [ -n "$(arp_root "$newer_code")" ] && [ -z "$(arp_root "$code")" ] || fail "the refused older package changed what is installed"
    echo "ok: $newer replaces $version; $version is refused over $newer"

    msiexec /x "$(win_path "$newer_msi")" /qn /l*v "$(win_path "$work/remove.log")" || fail "msiexec /x ended with $?"
    [ ! -e "$program" ] || fail "the program stayed after msiexec /x"
    [ ! -e "$folder" ] || fail "the install folder stayed after msiexec /x: $(ls -A "$folder")"
    [ ! -e "$shortcut" ] || fail "the Start-menu shortcut stayed after msiexec /x"
    [ -z "$(arp_root "$newer_code")" ] || fail "the uninstall entry stayed after msiexec /x"
    [ -z "$(reg_value 'HKCU\Software\Dovrane LLC\Zelvanor Launcher' InstallDir)" ] || fail "the install folder's record stayed"
    # What the program wrote is the user's, not the installer's.
    test -s "$log_file" || fail "msiexec /x removed the program's data"
    echo "ok: msiexec /x removes the program, its shortcut and its entry, and keeps its data"
    ;;
  portable)
    folder="$WINEPREFIX/drive_c/Tools/Zelvanor Launcher Portable"
    program=$folder/zelvanor-launcher.exe
    mkdir -p "$folder"
    unzip -q "$release/$zip_name" -d "$folder" || fail "the ZIP did not unpack"
    : >"$folder/portable.txt"
    check_version "$program"
    "${wine[@]}" "$program" >"$work/run.log" 2>&1 &
    pids+=($!)
    until_ok 120 window_drawn || fail "no window"
    screen portable-window
    log_file="$folder/ZelvanorLauncherData/data/logs/zelvanor-launcher.log"
    until_ok 60 test -s "$log_file" || fail "no log file at $log_file"
    stop_program
    # The single-instance token is the account's, whichever copy runs; nothing else goes there.
    others=$(cd "$profile/Local" && find "Zelvanor Launcher" -mindepth 1 ! -name .instance-token 2>/dev/null || true)
    [ -z "$others" ] || fail "the portable copy wrote into the account's data: $others"
    [ ! -e "$profile/Roaming/io.github.quenz.zelvanor-launcher" ] || fail "the portable copy wrote its settings into the roaming data"
    echo "ok: the portable copy keeps its data beside itself: $(cd "$folder" && find ZelvanorLauncherData -type f | tr '\n' ' ')"
    ;;
  *) fail "no scenario $scenario" ;;
esac
[ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS/$scenario"; cp "$shots"/*.png "$ZL_WINE_SHOTS/$scenario/"; }
echo ok
