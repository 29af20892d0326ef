#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so that a test can
# take the network away and give it back (a default route comes and goes) without touching the
# machine's. As root, or through a user namespace.
# Usage: with-own-network.sh command [arguments...]
set -euo pipefail
if [[ ${QV_OWN_NETWORK:-} != 1 ]]; then
  export QV_OWN_NETWORK=1
  if [[ $(id -u) -eq 0 ]]; then exec unshare --net -- "$0" "$@"; fi
  exec unshare --user --map-root-user --net -- "$0" "$@"
fi
ip link set lo up
"$@"
