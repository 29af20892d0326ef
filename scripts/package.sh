#!/usr/bin/env bash
# Builds the Debian package from the release configuration (the real service, the release
# updater key) and checks it with lintian, which must report no errors.
# Usage: scripts/package.sh [BUILD_DIR [extra cmake arguments...]]   (BUILD_DIR: build-release)
# Prints the package's path as its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-release}")"
shift || true

# Compiled as Debian compiles its own packages: with its hardening flags. The flags name the
# current folder (-ffile-prefix-map), so they are taken from the source folder wherever this runs.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# The install step builds only what the package holds, not the demo service and tools.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQV_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DQV_INSTALL_APPARMOR=ON \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@"
cmake --build "$build" -j2 --target quorvane qv_desktop_files
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)

package="$(ls "$build"/*.deb)"
lintian --fail-on error "$package"
echo "package: $(du -k "$package" | cut -f1) KiB"
echo "$package"
