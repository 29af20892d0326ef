#!/usr/bin/env bash
# Configures a build folder for the demo and the tests: the service is the demo service
# on loopback, and updates are checked against the test-only key.
# Usage: scripts/configure.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
cmake -S "$root" -B "$build" -G Ninja -DQV_WERROR=ON \
  -DQV_SERVICE_BASE_URL=http://127.0.0.1:18470 \
  -DQV_APP_ID=ua.quorvane.demo.desktop \
  -DQV_UPDATER_PUBKEY_FILE="$root/tests/keys/updater-test.pub" \
  "$@"
