#!/usr/bin/env bash
# https.sh https_probe.exe: the launcher's HTTPS client in the Windows build (tools/https_probe,
# set up as the program sets it up) on Wine's Schannel against the loopback mirror and GitHub of
# ../../xvfb/loopback_suite.py, in a network and mount namespace of its own with the wineserver
# started inside it:
# - with a trust file, verification is real: the test authority's file lets the download through;
#   another authority's file and a host name the certificate does not hold are refused with the
#   text a user reads;
# - on the store road (no trust file, as the program runs) Windows refuses both servers; Wine 8's
#   Schannel accepts them, which is recorded here while the client keeps Windows' road; the test
#   authority added to the computer's root store lands under the registry key Windows keeps it in
#   and goes with a "reg delete" of that key;
# - Wine 8 checks no revocation on either road: a certificate its authority's list names as
#   revoked, the list served on loopback, goes through (Windows refuses it), so the client's
#   best-effort revocation choice is tested as a pure function (http_test.cpp);
# - the proxy of Windows' Internet Settings in Wine's registry carries every request as a tunnel,
#   and the GitHub token travels only inside the tunnel to api.github.com.
set -euo pipefail
probe_exe=$(readlink -f "${1:?https_probe.exe}")
here=$(dirname "$(readlink -f "$0")")
source "$here/../../../../../tools/testsupport/sh/common.sh"
own_network m "$0" "$@"
source "$here/wine.sh"
begin_work
for f in probe.out probe.err server.log proxy.log wineboot.log; do log_on_failure "" "$work/$f" 60; done
source "$here/../../xvfb/loopback.sh"
watchdog 900 "$work"

# Only the registry may name a proxy here.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY DISPLAY
elsewhere=elsewhere.test
echo "127.0.0.1 localhost $LOOPBACK_HOSTS $elsewhere" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# shellcheck disable=SC2086
test_authority "$work/test" $LOOPBACK_HOSTS
test_authority "$work/other" $LOOPBACK_HOSTS
mkdir -p "$work/fixtures"
for v in 1.0.0 0.9.0; do echo "orvo $v" >"$work/fixtures/orvo-$v.exe"; done
start_loopback_suite "$work/fixtures" "$work/test" "$work/server.log"
pids+=("$loopback_pid")
# The release the feed offers, as the server made it.
read -r size sha url < <(/usr/bin/python3 - "$work/test/ca.pem" <<'PY'
import json, ssl, sys, urllib.request
ctx = ssl.create_default_context(cafile=sys.argv[1])
feed = json.load(urllib.request.urlopen("https://zelvanor.org/mirror/release_info.json", context=ctx))
a = feed["release_info"]["apps"]["orvo"]["latest_release"]["assets"][0]
print(a["size_bytes"], a["sha256"], a["download_url"])
PY
) || fail "no release in the feed"

start_wine "$work/prefix"
probe() {  # ARGS...: the probe's output in probe.out, its status returned
  local code=0
  "${wine[@]}" "$probe_exe" "$@" 2>>"$work/probe.err" | tr -d '\r' >"$work/probe.out" || code=$?
  cat "$work/probe.out" >>"$work/probe.all"
  return "$code"
}
distrust="offered a security certificate this computer doesn't trust ("
n=0
# Downloads the release; $verdict is "ok" when it came whole, "refused" when refused with the
# text for HOST ($said).
download() {  # TRUST-FILE|"" URL HOST
  local out=$work/download-$((n += 1)).zip trust=()
  [ -z "$1" ] || trust=(--trust-file "$(win_path "$1")")
  if probe "${trust[@]}" download "$2" "$(win_path "$out")" "$size" "$sha"; then
    grep -qx "ok downloaded .*" "$work/probe.out" || fail "a download said $(cat "$work/probe.out")"
    [ "$(sha256sum "$out" | cut -d' ' -f1)" = "$sha" ] || fail "the downloaded file is not the release"
    verdict=ok
  else
    grep -qF "error: The download stopped: $3 $distrust" "$work/probe.out" || fail "$2: $(cat "$work/probe.out")"
    [ ! -e "$out" ] || fail "a refused download left $out"
    verdict=refused
    said=$(sed -n 's/^error: //p' "$work/probe.out")
  fi
}

# The trust-file road: what it verifies.
elsewhere_url=${url/github.com/$elsewhere}
while IFS='|' read -r what trust address host want; do
  download "$trust" "$address" "$host"
  [ "$verdict" = "$want" ] || fail "$what: $verdict, want $want"
  echo "ok: trust file, $what: $verdict"
  [ "$verdict" = ok ] || echo "    $said"
done <<EOF2
the test authority|$work/test/ca.pem|$url|github.com|ok
another authority|$work/other/ca.pem|$url|github.com|refused
a name the certificate does not hold|$work/test/ca.pem|$elsewhere_url|$elsewhere|refused
EOF2

# The store road, where the test authority is in no store: Windows refuses both servers
# (CERT_E_UNTRUSTEDROOT, CERT_E_CN_NO_MATCH); Wine 8's Schannel checks neither.
while IFS='|' read -r what address host; do
  download "" "$address" "$host"
  case $verdict in
    refused) echo "ok: store road, $what: refused, as on Windows" ;;
    ok) echo "ok: store road, $what: Wine accepted it (Windows refuses it)" ;;
  esac
done <<EOF2
an authority no store holds|$url|github.com
a name the certificate does not hold|$elsewhere_url|$elsewhere
EOF2

# The authority in the computer's root store, where the store road looks for it on Windows, and
# out again with its registry key.
thumb=$(openssl x509 -in "$work/test/ca.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
key="HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumb"
probe trust-root "$(win_path "$work/test/ca.pem")" || fail "trust-root: $(cat "$work/probe.out")"
"${wine[@]}" reg query "$key" >/dev/null 2>&1 || fail "the authority is not under $key"
download "" "$url" github.com
[ "$verdict" = ok ] || fail "the store road refused the trusted authority"
echo "ok: store road, the authority in the root store: ok"
"${wine[@]}" reg delete "$key" /f >/dev/null 2>&1 || fail "reg delete $key failed"
! "${wine[@]}" reg query "$key" >/dev/null 2>&1 || fail "the authority is still under $key"
echo "ok: the authority went with its registry key"

# The proxy of Windows' Internet Settings: tunnels only, the token inside the one to the API.
/usr/bin/python3 "$here/connect_proxy.py" 3128 "$work/proxy.log" &
pids+=($!)
until_ok 60 grep -qs ready "$work/proxy.log" || fail "the proxy did not start"
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
"${wine[@]}" reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1 || fail "reg add failed"
"${wine[@]}" reg add "$settings" /v ProxyServer /t REG_SZ /d 127.0.0.1:3128 /f >/dev/null 2>&1 || fail "reg add failed"
token=zl-wine-token-$RANDOM$RANDOM$RANDOM
export ZELVANOR_LAUNCHER_GITHUB_TOKEN=$token
probe --trust-file "$(win_path "$work/test/ca.pem")" api "https://api.github.com/repos/quenz/zelvanor/releases" ||
  fail "the API through the proxy: $(cat "$work/probe.out")"
grep -qx "proxy 127.0.0.1:3128" "$work/probe.out" || fail "the registry's proxy was not picked: $(cat "$work/probe.out")"
download "$work/test/ca.pem" "$url" github.com
[ "$verdict" = ok ] || fail "the download through the proxy failed"
unset ZELVANOR_LAUNCHER_GITHUB_TOKEN
grep -qx "CONNECT api.github.com:443 HTTP/1.1" "$work/proxy.log" || fail "no tunnel to api.github.com"
grep -qx "CONNECT github.com:443 HTTP/1.1" "$work/proxy.log" || fail "no tunnel to github.com"
! grep -v -e '^ready$' -e '^CONNECT ' "$work/proxy.log" | grep -q . || fail "the proxy was asked for more than tunnels"
grep -qx "api.github.com /repos/quenz/zelvanor/releases 200 authorization" "$work/server.log" ||
  fail "the token did not reach the API"
grep -q "^github.com /quenz/zelvanor/releases/download/.* 200$" "$work/server.log" ||
  fail "the download was not served, or carried the token"
! grep -aqF "$token" "$work/proxy.log.bytes" || fail "the proxy could read the token"
grep -aq "^CONNECT api.github.com:443" "$work/proxy.log.bytes" || fail "the proxy's capture is empty"
echo "ok: the registry's proxy tunnels every request; the token only inside the tunnel to the API"
echo ok
