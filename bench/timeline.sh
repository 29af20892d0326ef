#!/usr/bin/env bash
# Timeline of one start: the program's steps from its exec to the cabinet's load event (GTK, the
# first load, the network and web processes, the web process's libraries and EGL display, the
# start page, the probe, the cabinet), next to the same steps of the engine's MiniBrowser opening
# the cabinet directly under the program's renderer settings and sandbox. Prints per step the
# median time after exec and the median time since the step before.
#
# Usage: bench/timeline.sh [runs] [--build build-dir]   (default 5 runs per subject)
#
# Needs root and perf (Debian: linux-perf): the steps are uprobes and process starts taken by the
# kernel, so nothing in the subjects changes. Needs the demo build, and uses the service port that
# build was configured for, so it must not run while that build's integration tests do. Without
# DISPLAY it runs itself on a private Xvfb display and a private D-Bus session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../tests/integration/with-display.sh" -screen 0 1600x1000x24 -- \
    dbus-run-session -- "$here/timeline.sh" "$@"
fi

# The measuring side cleans up what it starts; this trap covers it being stopped from outside.
python3 "$here/timeline.py" "$@" &
measurer=$!
trap 'kill -TERM "$measurer" 2>/dev/null; wait "$measurer"' INT TERM HUP
wait "$measurer"
