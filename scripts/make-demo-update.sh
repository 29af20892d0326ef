#!/usr/bin/env bash
# Builds a signed update for the demo and hands it to a running demo service: the program
# under a newer version, signed with the TEST-ONLY key of tests/keys (never a release key),
# and a manifest announcing it. The running demo program then finds it through the tray's
# "Перевірити оновлення" or its six-hourly check, and the cabinet's banner installs it.
# Usage: scripts/make-demo-update.sh BUILD_DIR [SERVICE_ORIGIN]   (default http://127.0.0.1:18470)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
origin="${2:-http://127.0.0.1:18470}"

cmake --build "$build" -j2 --target quorvane_next
version="$(sed -n 's/^QV_NEXT_VERSION:STRING=//p' "$build/CMakeCache.txt")"
out="$build/demo-update"
mkdir -p "$out"
package="$out/quorvane-$version-linux-x86_64"
cp "$build/tools/next-build/quorvane_next" "$package"

# The test key has no password (generated with -W), so minisign asks nothing.
minisign -S -q -s "$root/tests/keys/updater-test.key" -m "$package" -x "$package.minisig" \
  -t "quorvane $version linux-x86_64" </dev/null
name="$(basename "$package")"
cat >"$out/latest.json" <<JSON
{
  "version": "$version",
  "notes": "Демонстраційне оновлення",
  "pub_date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "platforms": {
    "linux-x86_64": {
      "url": "$origin/downloads/shell/$name",
      "signature": "$(base64 -w0 "$package.minisig")"
    }
  }
}
JSON

curl -fsS --data-binary @"$package" "$origin/__control/downloads/$name"
curl -fsS --data-binary @"$out/latest.json" "$origin/__control/downloads/latest.json"
echo "make-demo-update: $origin announces version $version"
