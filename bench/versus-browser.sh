#!/usr/bin/env bash
# Start-up and memory against a bare browser opening the cabinet directly: the program (start
# page, probe, cabinet) against the engine's MiniBrowser and, where installed, a Chromium --app
# window and a GNOME Web web app, in interleaved runs. Prints, per subject, the medians of the
# cabinet's load event, its first painted pixels, the start page's first pixels and the PSS and
# written memory of the whole process tree 2 s after the load, then the ratios and differences
# next to their goals.
#
# Usage: bench/versus-browser.sh [runs] [options]   (default 7 runs per subject; --help lists
#        the options: another build folder, more program builds or environment variants)
#
# Needs the demo build (scripts/configure.sh build && cmake --build build -j2 --target quorvane
# demo-service). Uses the service port that build was configured for, so it must not run while
# that build's integration tests do. Without DISPLAY it runs itself on a private Xvfb display
# and a private D-Bus session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../tests/integration/with-display.sh" -screen 0 1600x1000x24 -- \
    dbus-run-session -- "$here/versus-browser.sh" "$@"
fi

# The measuring side cleans up what it starts; this trap covers it being stopped from outside.
python3 "$here/versus-browser.py" "$@" &
measurer=$!
trap 'kill -TERM "$measurer" 2>/dev/null; wait "$measurer"' INT TERM HUP
wait "$measurer"
