#!/usr/bin/env bash
# self_update.sh PROGRAM.exe VERSION https_probe.exe [portable | msi]: the launcher's own update
# under Wine on Xvfb with openbox, clicked as a person does, against the loopback mirror of
# ../../xvfb/loopback_suite.py in a network and mount namespace of its own (the wineserver
# started inside it). The Windows program, signed with osslsigncode by a test code-signing
# certificate, runs as an older launcher (ZELVANOR_LAUNCHER_PRETEND_VERSION); both test
# authorities, the servers' and the code signers', are in the computer's root store, where
# Windows looks for them. The mirror offers VERSION, its checksum only in the release's
# "SHA256SUMS.txt", and the offer's "Update and restart" is pressed: the old launcher downloads
# and checks the package, hands over to the helper and quits; the helper replaces the program
# and starts it; the new copy runs without the old one's pretend version.
# portable (the default): a portable copy beside "portable.txt", in a folder whose name has
#   accented letters; the release's ZIP holds the program signed by the same certificate. Then
#   the mirror offers a later release whose program is signed by a certificate of the same
#   authority with another subject (its organizational unit alone differs): the helper refuses
#   it, the folder stays as it was, and the restarted copy reports the refusal.
# msi: a copy that Wine's msiexec installed for the user in the user's Programs folder from a
#   wixl package (launcher_per_user.wxs); the release's package is signed, and the helper runs
#   msiexec on it. The copy is known by its folder, so no PowerShell probe is asked (Wine's
#   powershell.exe is a stub: a copy registered under App Paths stops at that probe there).
# Wine's WinVerifyTrust accepts a signature whose root no store holds (the Windows suites record
# it); Windows does not, so the code signers' authority is put into the root store all the same.
# ZL_SHOTS=DIR keeps a screenshot of each step there; a failure keeps them in ZL_FAILED_SHOTS.
set -euo pipefail
program=$(readlink -f "${1:?program}")
version=${2:?version}
probe_exe=$(readlink -f "${3:?https_probe.exe}")
scenario=${4:-portable}
here=$(dirname "$(readlink -f "$0")")
case $scenario in portable | msi) ;; *) echo "usage: $0 PROGRAM VERSION PROBE [portable | msi]"; exit 2 ;; esac
source "$here/../../../../../tools/testsupport/sh/common.sh"
own_network m "$0" "$@"
own_display 1600x1200x24 "$0" "$@"

source "$here/wine.sh"
begin_program_flow self-update 900
data= folder= cache=
before_fail() {
  flow_before_fail
  ls -la "$folder" "$cache" 2>/dev/null || true
}
for f in '${data:-}/logs/*.log' "$work/run-*.log" "$work/server.log" '${cache:-}/downloads/*.log'; do
  log_on_failure "" "$f" 60
done
source "$here/../../xvfb/loopback.sh"
watchdog "$flow_limit" "$work"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
unset ZELVANOR_LAUNCHER_PRETEND_VERSION

# The code signers: one authority, the publisher's certificate and another subject's.
sign=$work/sign
mkdir -p "$sign"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelvanor Test Code Signing CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$sign/ca.key" -out "$sign/ca.pem" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' >"$sign/leaf.ext"
for who in "publisher:/C=US/O=Dovrane LLC/OU=Release/CN=Dovrane LLC" \
           "stranger:/C=US/O=Dovrane LLC/OU=Elsewhere/CN=Dovrane LLC"; do
  openssl req -newkey rsa:2048 -nodes -subj "${who#*:}" -keyout "$sign/${who%%:*}.key" -out "$sign/leaf.csr" 2>/dev/null
  openssl x509 -req -in "$sign/leaf.csr" -CA "$sign/ca.pem" -CAkey "$sign/ca.key" -CAcreateserial -days 2 \
    -extfile "$sign/leaf.ext" -out "$sign/${who%%:*}.pem" 2>/dev/null
done
# The program with a few bytes of its own after its end (so that the copies differ), signed.
signed_copy() {  # MARK SIGNER OUT
  { cat "$program"; printf '\n%s copy\n' "$1"; } >"$sign/unsigned.exe"
  rm -f "$3"
  osslsigncode sign -certs "$sign/$2.pem" -key "$sign/$2.key" -in "$sign/unsigned.exe" -out "$3" >/dev/null ||
    fail "osslsigncode could not sign the $1 copy"
}
signed_copy old publisher "$sign/old.exe"
signed_copy new publisher "$sign/new.exe"
signed_copy stranger stranger "$sign/stranger.exe"

# The releases: VERSION, and the next minor one with the stranger's program.
IFS=. read -r major minor _ <<<"${version%%[-+]*}"
later=$major.$((minor + 1)).0
release() {  # VERSION EXE
  local dir=$work/fixtures/zelvanor-launcher/v$1 zip=zelvanor-launcher-$1-windows-x64-portable.zip
  mkdir -p "$dir"
  /usr/bin/python3 - "$dir/$zip" "zelvanor-launcher-$1" "$2" "$1" <<'PY'
import sys, zipfile
out, top, exe, version = sys.argv[1:5]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(exe, f"{top}/zelvanor-launcher.exe")
    z.writestr(f"{top}/readme.txt", f"readme of {version}\n")
PY
  (cd "$dir" && sha256sum "$zip" >SHA256SUMS.txt)
}
# A wixl package of the launcher with the program in it, signed when a signer is named.
package() {  # VERSION PRODUCT-CODE EXE OUT [SIGNER]
  local made=$work/package-$1.msi
  # wixl takes the file's name relative to the folder it runs in.
  (cd "$(dirname "$3")" && wixl -a x64 -o "$made" -D Version="$1" -D ProductCode="$2" -D ExeSource="$(basename "$3")" \
    "$here/launcher_per_user.wxs") \
    >"$work/wixl.log" 2>&1 || fail "wixl: $(cat "$work/wixl.log")"
  if [ -n "${5:-}" ]; then
    osslsigncode sign -certs "$sign/$5.pem" -key "$sign/$5.key" -in "$made" -out "$4" >/dev/null ||
      fail "osslsigncode could not sign the package"
  else
    mv "$made" "$4"
  fi
}
if [ "$scenario" = portable ]; then
  release "$version" "$sign/new.exe"
  release "$later" "$sign/stranger.exe"
else
  dir=$work/fixtures/zelvanor-launcher/v$version
  mkdir -p "$dir"
  package 0.13.0 "{3F8B1D62-7C4E-4A09-B2D5-6E1A9C0F7B38}" "$sign/old.exe" "$work/old.msi"
  package "$version" "{C6E92A14-5D3B-4F70-9A8C-2B7E1D4F6A95}" "$sign/new.exe" \
    "$dir/zelvanor-launcher-$version-windows-x64.msi" publisher
  (cd "$dir" && sha256sum "zelvanor-launcher-$version-windows-x64.msi" >SHA256SUMS.txt)
fi
# The suite apps' releases the server always publishes.
for v in 1.0.0 0.9.0; do echo "orvo $v" >"$work/fixtures/orvo-$v.exe"; done

echo "127.0.0.1 localhost $LOOPBACK_HOSTS" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# shellcheck disable=SC2086
test_authority "$work/test" $LOOPBACK_HOSTS
start_loopback_suite "$work/fixtures" "$work/test" "$work/server.log"
pids+=("$loopback_pid")

start_wine "$work/prefix"
for ca in "$work/test/ca.pem" "$sign/ca.pem"; do trust_root "$probe_exe" "$ca"; done

start_openbox "$work/wm.log"

sum() { sha256sum "$1" | cut -d' ' -f1; }
# The window of a start, drawn: the first frames draw nothing while the fonts are made.
window_up() {  # STEP
  until_ok 180 shown || fail "$1: no window"
  id=$(visible_window)
  drawn() { import -window "$id" "$work/look.png" 2>/dev/null && marked "$work/look.png" 1000x400+60+200; }
  until_ok 180 drawn || fail "$1: the window is not drawn"
}
# Processes whose command line names PATH (a part of a Windows path), the helper left out.
running_from() { ps -e -o args= | grep -F "$1" | grep -v -e grep -e '--finish-update' || true; }
starts_logged() { grep -c "INFO  zelvanor_launcher] Zelvanor Launcher $version, log file" "$log_file" 2>/dev/null || true; }
# The offer's dialog, its primary button at the right end of its button row.
press_update() {  # STEP
  sleep 5
  shot "$1-offer"
  click 727 427
  # The launcher may have quit for the helper already.
  shot "$1-pressed" --if-shown 2>/dev/null || true
}

# The old launcher from WINDOWS-PATH; the mirror offers VERSION.
start_old() {  # WINDOWS-PATH
  echo "v$version" >"$work/server.log.launcher"
  env ZELVANOR_LAUNCHER_PRETEND_VERSION=0.0.1 "${wine[@]}" "$1" >"$work/run-old.log" 2>&1 &
  app=$!
  pids+=("$app")
  window_up 1
  until_ok 120 grep -q "release_info.json 200" "$work/server.log" || fail "the program never fetched the feed"
}

if [ "$scenario" = msi ]; then
  find_profile
  local_data="$profile/Local"
  folder="$local_data/Programs/Zelvanor Launcher"
  exe=$folder/zelvanor-launcher.exe
  data="$local_data/Zelvanor Launcher"
  log_file=$data/logs/zelvanor-launcher.log
  "${wine[@]}" msiexec /i "$(win_path "$work/old.msi")" /qn >"$work/run-msiexec.log" 2>&1 ||
    fail "msiexec could not install the old launcher"
  is_old() { [ "$(sum "$exe" 2>/dev/null)" = "$(sum "$sign/old.exe")" ]; }
  until_ok 120 is_old || fail "msiexec did not place the old launcher in $folder"
  echo "ok: Wine's msiexec installed the launcher for the user"
  start_old "C:\\users\\$user\\AppData\\Local\\Programs\\Zelvanor Launcher\\zelvanor-launcher.exe"
  press_update 1
  package=zelvanor-launcher-$version-windows-x64.msi
  until_ok 240 grep -q "/v$version/$package 200" "$work/server.log" || fail "the package was not downloaded"
  grep -q "/v$version/SHA256SUMS.txt 200" "$work/server.log" || fail "the checksum list was not read"
  until_ok 120 sh -c "! kill -0 $app 2>/dev/null" || fail "the old launcher did not end after the hand-off"
  wait "$app" || fail "the old launcher ended with $?"
  echo "ok: the old launcher downloaded the package, checked it and handed over"
  # The helper runs msiexec on the package, which writes over the program, and starts it.
  cache="$local_data/Zelvanor Launcher"
  is_new() { [ "$(sum "$exe")" = "$(sum "$sign/new.exe")" ]; }
  until_ok 240 is_new || fail "the program was not replaced"
  window_up 2
  started() { [ "$(starts_logged)" -ge 1 ] 2>/dev/null; }
  until_ok 60 started || fail "the new copy's start is not logged"
  cache=$(find "$local_data" -type d -name launcher-update-helper | head -n 1)
  cache=${cache%/launcher-update-helper}
  [ -n "$cache" ] || fail "no helper folder"
  [ -f "$cache/downloads/zelvanor-launcher-$version-windows-x64.log" ] || fail "msiexec wrote no log beside the package"
  [ ! -e "$cache/downloads/$package" ] || fail "the package is left"
  [ "$(head -n 1 "$data/self-update.txt")" = "v$version" ] || fail "self-update.txt: $(cat "$data/self-update.txt")"
  [ ! -e "$data/logs/self-update-error.txt" ] || fail "a failure was recorded: $(cat "$data/logs/self-update-error.txt")"
  ! grep -q "didn't install" "$log_file" || fail "the new copy reports a failure"
  sleep 3
  shot 2-updated
  echo "ok: the helper's msiexec run replaced the program and the helper started the new copy"
  echo ok
  exit 0
fi

folder="$WINEPREFIX/drive_c/Outils légers/Zelvanor Launcher"
exe=$folder/zelvanor-launcher.exe
data=$folder/ZelvanorLauncherData/data
cache=$folder/ZelvanorLauncherData/cache
log_file=$data/logs/zelvanor-launcher.log
mkdir -p "$folder"
cp "$sign/old.exe" "$exe"
: >"$folder/portable.txt"
echo "old readme" >"$folder/readme.txt"
start_old 'C:\Outils légers\Zelvanor Launcher\zelvanor-launcher.exe'
press_update 1
# The old launcher downloads, checks, hands over and ends.
until_ok 240 grep -q "/v$version/zelvanor-launcher-$version-windows-x64-portable.zip 200" "$work/server.log" ||
  fail "the portable ZIP was not downloaded"
grep -q "/v$version/SHA256SUMS.txt 200" "$work/server.log" || fail "the checksum list was not read"
until_ok 120 sh -c "! kill -0 $app 2>/dev/null" || fail "the old launcher did not end after the hand-off"
wait "$app" || fail "the old launcher ended with $?"
echo "ok: the old launcher downloaded the release, checked it and handed over"
# The helper replaces the program and starts it.
is_new() { [ "$(sum "$exe")" = "$(sum "$sign/new.exe")" ]; }
until_ok 120 is_new || fail "the program was not replaced"
window_up 2
started() { [ "$(starts_logged)" -ge 1 ] 2>/dev/null; }
until_ok 60 started || fail "the new copy's start is not logged"
[ "$(cat "$folder/readme.txt")" = "readme of $version" ] || fail "readme.txt is $(cat "$folder/readme.txt")"
[ -f "$folder/portable.txt" ] || fail "portable.txt went"
[ "$(head -n 1 "$data/self-update.txt")" = "v$version" ] || fail "self-update.txt: $(cat "$data/self-update.txt")"
[ ! -e "$data/logs/self-update-error.txt" ] || fail "a failure was recorded: $(cat "$data/logs/self-update-error.txt")"
[ ! -e "$cache/launcher-update" ] || fail "the work folder is left"
[ ! -e "$cache/downloads/zelvanor-launcher-$version-windows-x64-portable.zip" ] || fail "the ZIP is left"
[ -f "$cache/launcher-update-helper/zelvanor-launcher.exe" ] || fail "no helper copy in the cache"
[ "$(sum "$cache/launcher-update-helper/zelvanor-launcher.exe")" = "$(sum "$sign/old.exe")" ] ||
  fail "the helper was not a copy of the old launcher"
running_from 'Zelvanor Launcher\zelvanor-launcher.exe' | grep -q . || fail "no launcher runs from the folder"
! grep -q "didn't install" "$log_file" || fail "the new copy reports a failure"
sleep 3
shot 2-updated
echo "ok: the helper replaced the program, kept portable.txt, and started the new copy"

# The new copy runs without the pretend version: the same release is not offered again, and the
# check finds the later one.
echo "v$later" >"$work/server.log.launcher"
lines=$(grep -c "release_info.json 200" "$work/server.log")
click 37 83
until_ok 120 sh -c "[ \$(grep -c 'release_info.json 200' '$work/server.log') -gt $lines ]" ||
  fail "the check did not ask the mirror"
press_update 3
until_ok 240 grep -q "/v$later/zelvanor-launcher-$later-windows-x64-portable.zip 200" "$work/server.log" ||
  fail "the later ZIP was not downloaded"
until_ok 120 hidden || fail "the launcher did not quit for the helper"
# The helper refuses the stranger's program, records it and starts the copy it kept.
until_ok 120 test -f "$data/logs/zelvanor-launcher.1.log" || true
refusal="isn't signed by Zelvanor Launcher's publisher"
until_ok 180 grep -qsF "the last self-update didn't install: " "$log_file" || fail "no refusal reported at the restart"
grep -F "the last self-update didn't install: " "$log_file" | grep -qF "$refusal" ||
  fail "the refusal says $(grep -F "didn't install" "$log_file")"
window_up 4
[ "$(sum "$exe")" = "$(sum "$sign/new.exe")" ] || fail "the program changed"
[ "$(cat "$folder/readme.txt")" = "readme of $version" ] || fail "readme.txt is $(cat "$folder/readme.txt")"
[ ! -e "$data/self-update.txt" ] || fail "self-update.txt is left after a refusal"
[ ! -e "$data/logs/self-update-error.txt" ] || fail "the start did not take the failure record"
[ ! -e "$cache/launcher-update" ] || fail "the work folder is left"
[ ! -e "$cache/downloads/zelvanor-launcher-$later-windows-x64-portable.zip" ] || fail "the refused ZIP is left"
sleep 3
shot 4-refused
echo "ok: a program signed by another subject is refused: $(grep -F "didn't install" "$log_file" | sed 's/.*install: //')"
echo ok
