#!/usr/bin/env bash
# Installs a build into a scratch root and checks what a desktop and a software centre read from
# it: the desktop entry and the metainfo pass their validators, the metainfo's launchable is the
# installed entry, the entry starts the installed program by name with the link it is given, and its icon
# is there at every size, each image as large as its folder says.
# Usage: check-installed-tree.sh BUILD_DIR
set -euo pipefail
build="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
share="$tree/usr/share"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

entries=("$share"/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || { echo "FAIL: expected one desktop entry"; exit 1; }
entry="${entries[0]}"
app_id="$(basename "$entry" .desktop)"
value_of() { sed -n "s/^$1=//p" "$entry" | head -1; }

desktop-file-validate "$entry" || fail "desktop-file-validate"
# Warnings fail too: a launchable that names no installed entry is one.
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"
[ -f "$share/metainfo/$app_id.metainfo.xml" ] || fail "no metainfo named after $app_id"

read -r program link_code <<<"$(value_of Exec)"
# A bare name, found on PATH, stays right whatever prefix the tree is installed under.
[ -x "$tree/usr/bin/$program" ] || fail "Exec names $program, which is not the installed program"
[ "$link_code" = "%u" ] || fail "Exec passes no link: $(value_of Exec)"
[ "$(value_of TryExec)" = "$program" ] || fail "TryExec is not the program Exec starts"
[[ ";$(value_of MimeType)" == *";x-scheme-handler/quorvane;"* ]] || fail "not the quorvane: link handler"

png_width() { od -An -tu1 -j16 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}'; }
icon="$(value_of Icon)"
[ "$icon" = "$app_id" ] || fail "Icon $icon is not named after the application identifier"
for size_and_scale in "32 1" "128 1" "128 2"; do
  read -r size scale <<<"$size_and_scale"
  folder="${size}x${size}"
  [ "$scale" -eq 1 ] || folder+="@$scale"
  image="$share/icons/hicolor/$folder/apps/$icon.png"
  if [ ! -f "$image" ]; then
    fail "no icon in $folder"
  elif [ "$(png_width "$image")" -ne $((size * scale)) ]; then
    fail "the icon in $folder is $(png_width "$image") pixels wide"
  fi
done
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"

[ "$failures" -eq 0 ] || exit 1
echo "installed tree: $app_id checks out"
