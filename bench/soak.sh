#!/usr/bin/env bash
# Soak benchmark: the program signed in and hidden in the tray (started with --hidden beside a
# stand-in tray host, its window never shown) for a while, against the demo service, with a new
# event on the feed every minute. Prints, per run, the PSS and written (private dirty) memory of
# each process of the program's tree at the start and the end, the CPU share and wake-ups per
# second of each and of the whole tree, the tree's memory and CPU by minute, the files holding most
# of its pages, the threads that woke most, the intervals between feed polls and the notifications
# shown; then a click on the tray icon shows the window again. Last, the medians of all runs next
# to their goals.
#
# Usage: bench/soak.sh [minutes] [build-dir] [--runs N] [--variant LABEL:KEY=VALUE,...] [--no-events]
#        [--shown-first]
#        (default 12 minutes, build-dir "build", 1 run; a variant is the program with extra
#        environment variables, soaked in turns with the program as it is)
#
# Needs the demo build of that folder (quorvane, demo-service and qv_desktop_stand_in). Uses the
# service port that build was configured for, so it must not run while that build's integration
# tests do. Without DISPLAY it runs itself on a private Xvfb display and a private D-Bus session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../tests/integration/with-display.sh" -screen 0 1600x1000x24 -- \
    dbus-run-session -- "$here/soak.sh" "$@"
fi

# The measuring side cleans up what it starts; this trap covers it being stopped from outside.
python3 "$here/soak.py" "$@" &
measurer=$!
trap 'kill -TERM "$measurer" 2>/dev/null; wait "$measurer"' INT TERM HUP
wait "$measurer"
