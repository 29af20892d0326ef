#!/usr/bin/env bash
# Installs what is needed, builds the demo configuration, starts the demo service and
# the program against it, and stops the service when the program exits.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
scripts/configure.sh build
cmake --build build -j2 --target quorvane demo-service

build/tools/demo-service/demo-service --port 18470 --foreign-port 18471 --log build/demo-service.log &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null' EXIT
build/src/app/quorvane "$@"
