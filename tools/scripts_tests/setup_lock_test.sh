#!/usr/bin/env bash
# scripts/setup while another apt-get holds the package lock: it says it waits, once, and waits, in
# place of failing at once; with every package installed it says so and runs no apt-get; it asks
# dpkg-query once for all packages. apt-get, dpkg-query, lslocks and sudo are stand-ins on PATH;
# apt-get behaves as apt's does: a held lock fails it at once unless DPkg::Lock::Timeout gives it
# time. dpkg-query knows no package, or with the file "installed" every package asked about.
set -euo pipefail
setup=${1:?scripts/setup}
work=$(mktemp -d)
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
stubs=$work/bin
mkdir -p "$stubs"
held=$work/held
cat >"$stubs/dpkg-query" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/dpkg-query.log"
[ -e "$work/installed" ] || exit 1
for a in "\$@"; do
  case \$a in -*) ;; *) echo "\$a install ok installed" ;; esac
done
STUB
cat >"$stubs/lslocks" <<STUB
#!/usr/bin/env bash
[ -e "$held" ] && echo /var/lib/dpkg/lock-frontend
exit 0
STUB
cat >"$stubs/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
cat >"$stubs/apt-get" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/apt-get.log"
wait=0
for a in "\$@"; do
  case \$a in DPkg::Lock::Timeout=*) wait=\${a#DPkg::Lock::Timeout=} ;; esac
done
for ((i = 0; i < wait * 10; i++)); do
  [ -e "$held" ] || break
  sleep 0.1
done
if [ -e "$held" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
  exit 100
fi
STUB
chmod +x "$stubs"/*

fail() { echo "FAIL: $*" >&2; exit 1; }

# The lock is held until two seconds after the first apt-get started.
touch "$held"
(until [ -e "$work/apt-get.log" ]; do sleep 0.1; done; sleep 2; rm -f "$held") &
holder=$!
out=$(PATH="$stubs:$PATH" ZL_APT_LOCK_WAIT=30 "$setup" 2>&1) || fail "setup failed while the lock was held: $out"
[ "$(grep -c "holds the package lock: waiting for it (at most 30 s)" <<<"$out")" = 1 ] ||
  fail "not one line saying it waits: $out"
[ "$(wc -l <"$work/dpkg-query.log")" = 1 ] || fail "dpkg-query was asked $(wc -l <"$work/dpkg-query.log") times"
# Its output is no terminal here: dpkg runs without the pseudo-terminal its running percentages need.
[ "$(grep -c -- '-o Dpkg::Use-Pty=0' "$work/apt-get.log")" = 2 ] || fail "dpkg's progress goes to a non-terminal"
[ "$(grep -c -- '-o DPkg::Lock::Timeout=30 update' "$work/apt-get.log")" = 1 ] || fail "update without the wait"
[ "$(grep -c -- '-o DPkg::Lock::Timeout=30 install' "$work/apt-get.log")" = 1 ] || fail "install without the wait"
wait "$holder"
holder=""

# A lock held past the bound still ends the set-up, with apt's own error.
touch "$held"
rm -f "$work/apt-get.log"
if out=$(PATH="$stubs:$PATH" ZL_APT_LOCK_WAIT=1 "$setup" 2>&1); then fail "setup passed a lock held past its bound"; fi
grep -q "Could not get lock" <<<"$out" || fail "no reason given: $out"
rm -f "$held"

# No lock held: no waiting line.
out=$(PATH="$stubs:$PATH" "$setup" 2>&1) || fail "setup failed: $out"
if grep -q "waiting for it" <<<"$out"; then fail "a waiting line with no lock held"; fi

# Everything installed: it says so and installs nothing.
touch "$work/installed"
rm -f "$work/apt-get.log"
out=$(PATH="$stubs:$PATH" "$setup" 2>&1) || fail "setup failed with every package installed: $out"
grep -q "every Debian package it needs is installed" <<<"$out" || fail "it does not say all is installed: $out"
[ ! -e "$work/apt-get.log" ] || fail "apt-get ran with every package installed: $(cat "$work/apt-get.log")"
echo ok
