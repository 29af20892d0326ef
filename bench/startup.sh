#!/usr/bin/env bash
# Start-up benchmark: time to the start page's first paint and to the loaded cabinet page, and
# peak memory, for the program and for the engine's bare MiniBrowser on a copy of the same
# start page. Prints medians and the program / bare browser ratios next to their goals.
#
# Usage: bench/startup.sh [runs] [build-dir]   (default 10 runs per subject, plus one warm-up
#        each; build-dir "build")
#
# Needs the demo build (scripts/configure.sh build && cmake --build build -j2 --target quorvane
# demo-service). Uses the service port that build was configured for, so it must not run while
# that build's integration tests do. Without DISPLAY it runs itself on a private Xvfb display
# and a private D-Bus session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

runs="${1:-10}"
build="${2:-$here/../build}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [runs] [build-dir]   (runs: a positive whole number, default 10)" >&2
  exit 2
fi

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../tests/integration/with-display.sh" -screen 0 1600x1000x24 -- \
    dbus-run-session -- "$here/startup.sh" "$runs" "$build"
fi

# The measuring side cleans up what it starts; this trap covers it being stopped from outside.
python3 "$here/startup.py" "$runs" "$build" &
measurer=$!
trap 'kill -TERM "$measurer" 2>/dev/null; wait "$measurer"' INT TERM HUP
wait "$measurer"
