#!/usr/bin/env bash
# Regenerates every raster icon from icons/mark.svg. The outputs are committed, so building never needs these tools;
# run this only after changing the mark.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source_svg="$root/icons/mark.svg"
tools=(librsvg2-bin icnsutils imagemagick)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Asks dpkg rather than PATH: a stand-in named "convert" on PATH does not mean ImageMagick is installed.
install_missing_tools() {
  local missing=() p
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Each size is drawn from the vector source so small icons stay sharp instead of being scaled down from 256.
render() {
  local size="$1" out="$2"
  rsvg-convert --width "$size" --height "$size" --format png --output "$out" "$source_svg"
}

make_icns() {
  local dir="$1" sizes=(16 32 48 128 256 512) files=() s
  for s in "${sizes[@]}"; do
    render "$s" "$dir/icns-$s.png"
    files+=("$dir/icns-$s.png")
  done
  png2icns "$root/icons/icon.icns" "${files[@]}" >/dev/null
}

make_ico() {
  local dir="$1" sizes=(16 24 32 48 64 256) files=() s
  for s in "${sizes[@]}"; do
    render "$s" "$dir/ico-$s.png"
    files+=("$dir/ico-$s.png")
  done
  convert "${files[@]}" "$root/icons/icon.ico"
}

main() {
  install_missing_tools
  # Global on purpose: the EXIT trap runs after main's locals are gone.
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT

  render 256 "$root/ui/icon.png"
  render 32 "$root/icons/32x32.png"
  render 128 "$root/icons/128x128.png"
  render 256 "$root/icons/128x128@2x.png"
  render 64 "$root/src/tray/tray-icon.png"
  make_icns "$work"
  make_ico "$work"
  echo "make-icons: done"
}

main "$@"
