#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the program.
# Safe to run again; works as root or through sudo for a normal user.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libicu-dev libbrotli-dev
  nlohmann-json3-dev libsodium-dev libdbusmenu-glib-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  # the engine's sandbox for web pages
  bubblewrap xdg-dbus-proxy
  # the dictionaries text fields are spell-checked with
  hunspell-uk hunspell-en-us
  # running and testing on a headless machine
  xvfb xauth xdotool dbus dbus-x11 libglib2.0-bin minisign procps
  fonts-dejavu-core
  # the window's own widgets, the clipboard and keyboard layouts as a test reads and sets them
  at-spi2-core libatspi2.0-dev xclip x11-xkb-utils
  # payment pages over real TLS in private namespaces: test certificates, loopback, server
  openssl iproute2 util-linux python3
  # benchmarks
  python3
  # packaging and checking the package
  dpkg-dev desktop-file-utils appstream lintian apparmor
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

as_root apt-get update
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
