#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, then all tests on the normal build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh

# The release configuration (the real service, no integration tests) must configure as a
# packager would run it; configuring takes seconds, the build is left to packaging.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release

scripts/configure.sh build-asan -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j2 --target core_test platform_rules_test window_test commands_unit_test url_test platform_test demo_service_test \
  updates_test downloads_unit_test app_test tray_unit_test
ctest --test-dir build-asan -L unit --output-on-failure
# The URL conformance figures, which ctest keeps in its log when the test passes.
grep -h '^wpt-' build-asan/Testing/Temporary/LastTest.log || true

scripts/configure.sh build
cmake --build build -j2
ctest --test-dir build --output-on-failure
