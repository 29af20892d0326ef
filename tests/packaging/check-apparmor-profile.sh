#!/usr/bin/env bash
# Checks the AppArmor profile as `cmake --install` writes it: it is attached to the installed
# program, AppArmor's parser reads it (without loading it), and the placement the package's
# maintainer scripts use puts it where AppArmor reads it only where the parser reads it.
# Parsers older than AppArmor 4 (Debian 12 has 3.0) know neither the profile's policy version nor
# its `userns` rule: there the profile is parsed without those two lines, which must be present.
# Usage: check-apparmor-profile.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
export PATH="$PATH:/usr/sbin:/sbin"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

DESTDIR="$scratch/tree" cmake --install "$build" --prefix /usr/local --component apparmor >/dev/null
profiles=("$scratch"/tree/usr/local/share/*/apparmor/*)
[ ${#profiles[@]} -eq 1 ] && [ -f "${profiles[0]}" ] || { echo "FAIL: expected one profile"; exit 1; }
profile="${profiles[0]}"
name="$(basename "$profile")"

grep -qx "profile $name /usr/local/bin/$name flags=(unconfined) {" "$profile" ||
  fail "the profile is not attached to the installed program /usr/local/bin/$name"
grep -qx "  include if exists <local/$name>" "$profile" || fail "no local additions for $name"

parse() { apparmor_parser --skip-kernel-load --skip-cache "$1"; }
if [ -e /etc/apparmor.d/abi/4.0 ]; then
  parse "$profile" || fail "apparmor_parser cannot read the profile"
  echo "parsed as shipped"
else
  abi='abi <abi/4.0>,' userns='  userns,'
  grep -qx "$abi" "$profile" || fail "the profile does not name AppArmor 4's policy"
  grep -qx "$userns" "$profile" || fail "the profile does not allow user namespaces"
  grep -vx -e "$abi" -e "$userns" "$profile" >"$scratch/$name"
  parse "$scratch/$name" || fail "apparmor_parser cannot read the profile"
  echo "parsed without its AppArmor 4 lines: $(apparmor_parser --version | head -1)"
fi

# The placement against stand-ins of AppArmor's tools: the parser reads the profile or not, AppArmor
# is active or not. A stale copy goes where the parser cannot read the profile.
stand_ins="$scratch/bin"
mkdir -p "$stand_ins"
cat >"$stand_ins/apparmor_parser" <<'STAND_IN'
#!/bin/sh
case "$1" in
  --skip-kernel-load) [ "$PARSER_READS" = yes ] ;;
  *) echo "$*" >>"$PARSER_LOG" ;;
esac
STAND_IN
printf '#!/bin/sh\n[ "$APPARMOR_ACTIVE" = yes ]\n' >"$stand_ins/aa-enabled"
chmod +x "$stand_ins"/*
place() {  # PATH PARSER_READS APPARMOR_ACTIVE
  PATH="$1" PARSER_READS="$2" APPARMOR_ACTIVE="$3" PARSER_LOG="$scratch/parser.log" \
    sh -c ". \"$root/packaging/apparmor-placement.sh\" && qv_place_apparmor_profile \"\$0\" \"\$1\"" \
    "$profile" "$scratch/etc/$name"
}
while read -r label path reads active placed loaded; do
  mkdir -p "$scratch/etc"
  echo stale >"$scratch/etc/$name"
  : >"$scratch/parser.log"
  place "${path/stand-ins/$stand_ins}" "$reads" "$active" || fail "$label: the placement failed"
  if [ "$placed" = yes ]; then
    cmp -s "$profile" "$scratch/etc/$name" || fail "$label: the profile is not in place"
  else
    [ ! -e "$scratch/etc/$name" ] || fail "$label: a profile the parser cannot read is in place"
  fi
  load="--replace --skip-read-cache --write-cache $scratch/etc/$name"
  [ "$loaded" = yes ] && expected="$load" || expected=""
  [ "$(cat "$scratch/parser.log")" = "$expected" ] ||
    fail "$label: loaded '$(cat "$scratch/parser.log")', expected '$expected'"
done <<CASES
reads-active      stand-ins:/usr/bin:/bin yes yes yes yes
reads-inactive    stand-ins:/usr/bin:/bin yes no  yes no
cannot-read       stand-ins:/usr/bin:/bin no  yes no  no
no-parser         /usr/bin:/bin           no  yes no  no
CASES

# A folder that cannot be written fails the placement, for the package's scripts and for
# `cmake --install` to stop at.
PATH="$stand_ins:/usr/bin:/bin" PARSER_READS=yes APPARMOR_ACTIVE=no PARSER_LOG="$scratch/parser.log" \
  sh -c ". \"$root/packaging/apparmor-placement.sh\" && qv_place_apparmor_profile \"\$0\" \"\$1\"" \
  "$profile" "$scratch/no-such-folder/$name" 2>/dev/null &&
  fail "a profile that could not be put in place counts as placed"

# This machine's own parser and AppArmor decide as they will for the package.
rm -f "$scratch/etc/$name"
PATH="/usr/sbin:/usr/bin:/sbin:/bin" sh -c \
  ". \"$root/packaging/apparmor-placement.sh\" && qv_place_apparmor_profile \"\$0\" \"\$1\"" \
  "$profile" "$scratch/etc/$name" || fail "the placement failed with this machine's parser"
if parse "$profile" >/dev/null 2>&1; then
  cmp -s "$profile" "$scratch/etc/$name" || fail "this machine's parser reads the profile, not placed"
else
  [ ! -e "$scratch/etc/$name" ] || fail "placed where this machine's parser cannot read it"
fi

[ "$failures" -eq 0 ] || exit 1
echo "AppArmor profile: $name checks out"
