#!/usr/bin/env bash
# Soak benchmark: the program signed in and hidden in the tray (started with --hidden, its window
# never shown) for a while, against the demo service. Prints the intervals between the feed
# polls the service received (median, min, max), the CPU time of the program's whole process
# tree as a share of one core, and its wake-ups per second, next to their goals.
#
# Usage: bench/soak.sh [minutes] [build-dir]     (default 12 minutes, build-dir "build")
#
# Needs the demo build of that folder (quorvane and demo-service). Uses the service port that
# build was configured for, so it must not run while that build's integration tests do.
# Without DISPLAY it runs itself on a private Xvfb display and a private D-Bus session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

minutes="${1:-12}"
build="${2:-build}"
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [minutes] [build-dir]   (minutes: a positive whole number, default 12)" >&2
  exit 2
fi

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../tests/integration/with-display.sh" -screen 0 1600x1000x24 -- \
    dbus-run-session -- "$here/soak.sh" "$minutes" "$build"
fi

# The measuring side cleans up what it starts; this trap covers it being stopped from outside.
python3 "$here/soak.py" "$minutes" "$build" &
measurer=$!
trap 'kill -TERM "$measurer" 2>/dev/null; wait "$measurer"' INT TERM HUP
wait "$measurer"
