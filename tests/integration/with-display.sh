#!/usr/bin/env bash
# Runs a command on a private Xvfb display. Xvfb picks a free display number itself
# and reports it once it accepts connections, so two runs never race for a number
# (as `xvfb-run -a` can), and the server is waited for on the way out, so the next
# run never meets a display that is still shutting down. -noreset: by default Xvfb resets
# whenever its last client leaves, and a client that connects during the reset is turned
# away, so a test polling the display with short-lived tools could fail the program's start.
# Usage: with-display.sh [Xvfb arguments...] -- command [arguments...]
set -euo pipefail

server_args=()
while [[ $# -gt 0 && $1 != -- ]]; do server_args+=("$1"); shift; done
[[ ${1:-} == -- ]] || { echo "usage: $0 [Xvfb arguments...] -- command..." >&2; exit 2; }
shift

ready="$(mktemp)"
Xvfb -displayfd 3 -nolisten tcp -noreset "${server_args[@]}" 3>"$ready" 2>/dev/null &
server=$!
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$ready"; }
trap stop_server EXIT

for _ in $(seq 200); do
  [[ -s $ready ]] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
number="$(tr -d '[:space:]' <"$ready")"
[[ -n $number ]] || { echo "Xvfb reported no display in 10 s" >&2; exit 1; }

DISPLAY=":$number" "$@"
