#!/usr/bin/env bash
# find_profile of the Windows program's flows (FLOWS/wine.sh) in a prefix that holds several
# users' folders, as one made for another name or by hand does: it takes the folder of the name
# Wine was given (ZL_WINE_USER, else USER), never another user's, and fails where that folder is
# missing.
set -euo pipefail
flows=${1:?the flows folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix
for user in Public Administrator "Zoë 张伟" person; do mkdir -p "$WINEPREFIX/drive_c/users/$user"; done
fail() { echo "wine_profile_test: $*" >&2; exit 1; }
# ZL_WINE_USER, USER: the folder the profile must be in ("-" for a failure).
cases=(
  "Zoë 张伟|person|Zoë 张伟"
  "|person|person"
  "|Zoë 张伟|Zoë 张伟"
  "nobody|person|-"
  "|nobody|-"
)
for row in "${cases[@]}"; do
  IFS='|' read -r wine_user account want <<<"$row"
  got=$(ZL_WINE_USER=$wine_user USER=$account bash -c 'source "$1/wine.sh"; fail() { echo "fail: $*"; exit 0; }
    find_profile; echo "$profile"' find_profile "$flows") || fail "find_profile ended with $? for \"$row\""
  if [ "$want" = - ]; then
    [[ $got == "fail: the prefix has no profile folder"* ]] || fail "\"$row\": $got, not a failure"
  else
    [ "$got" = "$WINEPREFIX/drive_c/users/$want/AppData" ] || fail "\"$row\": $got"
  fi
done
echo "ok"
