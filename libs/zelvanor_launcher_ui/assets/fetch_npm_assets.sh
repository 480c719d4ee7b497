#!/usr/bin/env bash
# fetch_npm_assets.sh PINS CACHE: `npm pack`s every pinned package into CACHE unless a tarball with
# the pinned integrity is already there. Called by scripts/setup.
set -euo pipefail
pins=${1:?pins file}
cache=${2:?cache folder}
mkdir -p "$cache"
integrity_of() { echo "sha512-$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }
while read -r name version integrity; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  tarball="$cache/$(echo "${name#@}" | tr / -)-$version.tgz"
  if [ -f "$tarball" ] && [ "$(integrity_of "$tarball")" = "$integrity" ]; then continue; fi
  echo "fetching $name@$version"
  rm -f "$tarball"
  (cd "$cache" && npm pack --silent "$name@$version" >/dev/null)
  if [ "$(integrity_of "$tarball")" != "$integrity" ]; then
    rm -f "$tarball"
    echo "$name@$version does not have the pinned integrity" >&2
    exit 1
  fi
done <"$pins"
