#!/usr/bin/env bash
# Builds the Debian package from the release configuration, installs it with dpkg, checks that
# the desktop finds it as the quorvane: link handler and that the installed program runs, then
# removes it and checks that every file it installed is gone.
# Changes /usr, so it runs only as root, and only on CI or when asked with QV_INSTALL_TEST=1.
# Usage: install-test.sh RELEASE_BUILD_DIR INSTALLED_PROGRAM_TEST WITH_DISPLAY DBUS_RUN_SESSION
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1" program_test="$2" with_display="$3" dbus_run_session="$4"
package_name=quorvane

if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${QV_INSTALL_TEST:-}" != 1 ]; }; then
  echo "skipped: installs a package; runs as root on CI or with QV_INSTALL_TEST=1"
  exit 77
fi
if dpkg-query -W -f='${Status}' "$package_name" 2>/dev/null | grep -q 'install ok installed'; then
  echo "$package_name is installed already; this test would replace and remove it"
  exit 1
fi

package="$("$root/scripts/package.sh" "$build" | tail -1)"
scratch="$(mktemp -d)"
cleanup() {
  dpkg -r "$package_name" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

dpkg -i "$package"
dpkg -L "$package_name" >"$scratch/installed"
entry="$(grep -E '^/usr/share/applications/[^/]+\.desktop$' "$scratch/installed")"
program="$(grep -E "^/usr/bin/$package_name$" "$scratch/installed")"

# A user without any choices of their own: the default handler comes from the system's entries.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
update-desktop-database /usr/share/applications
handler="$(gio mime x-scheme-handler/quorvane)"
echo "$handler"
grep -q "^Default application for .*: $(basename "$entry")\$" <<<"$handler" ||
  { echo "FAIL: the installed entry $(basename "$entry") is not the default quorvane: handler"; exit 1; }

QV_INSTALLED_ENTRY="$entry" QV_INSTALLED_PROGRAM="$program" \
  "$with_display" -screen 0 1600x1000x24 -- "$dbus_run_session" -- "$program_test"

dpkg -r "$package_name"
left=0
while IFS= read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then
    echo "FAIL: $path is still there after removal"
    left=$((left + 1))
  fi
done <"$scratch/installed"
dpkg-query -W -f='${Status}' "$package_name" 2>/dev/null | grep -q 'install ok installed' &&
  { echo "FAIL: the package is still installed"; exit 1; }
[ "$left" -eq 0 ] || exit 1
echo "package installs, runs and removes cleanly: $(basename "$package")"
