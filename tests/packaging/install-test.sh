#!/usr/bin/env bash
# Builds the Debian package from the release configuration, installs it with dpkg, checks that
# the desktop finds it as the quorvane: link handler, that its AppArmor profile is in place exactly
# where the machine's parser reads it, and that the installed program runs, then removes it and
# checks that every file it installed is gone.
# Changes /usr, so it runs only as root, and only on CI or when asked with QV_INSTALL_TEST=1.
# Usage: install-test.sh RELEASE_BUILD_DIR INSTALLED_PROGRAM_TEST WITH_DISPLAY DBUS_RUN_SESSION
#        SESSION_BUS_CONFIG
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1" program_test="$2" with_display="$3" dbus_run_session="$4" bus_config="$5"
package_name=quorvane
export PATH="$PATH:/usr/sbin:/sbin"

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
  dpkg --purge "$package_name" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

dpkg-deb --control "$package" "$scratch/control"
for script in postinst prerm postrm; do
  sh -n "$scratch/control/$script" || { echo "FAIL: the $script does not parse"; exit 1; }
done

dpkg -i "$package"
dpkg -L "$package_name" >"$scratch/installed"
entry="$(grep -E '^/usr/share/applications/[^/]+\.desktop$' "$scratch/installed")"
program="$(grep -E "^/usr/bin/$package_name$" "$scratch/installed")"

# The AppArmor profile goes where AppArmor reads it exactly where this machine's parser reads it.
profile="$(grep -E "^/usr/share/$package_name/apparmor/$package_name$" "$scratch/installed")"
placed="/etc/apparmor.d/$package_name"
if apparmor_parser -QK "$profile" >/dev/null 2>&1; then
  cmp "$profile" "$placed" || { echo "FAIL: this machine reads the profile; it is not in place"; exit 1; }
else
  [ ! -e "$placed" ] || { echo "FAIL: $placed is there, which this machine cannot read"; exit 1; }
fi
# A parser that reads it, arriving later (as an upgrade to AppArmor 4 does): the package's trigger
# puts the profile in place. A stand-in parser in a private mount namespace.
printf '#!/bin/sh\n[ "$1" = --skip-kernel-load ]\n' >"$scratch/apparmor_parser"
chmod +x "$scratch/apparmor_parser"
unshare --mount --propagation private sh -c \
  'mount --bind "$0" "$(command -v apparmor_parser)" && dpkg-trigger --no-await /etc/apparmor.d/abi &&
   dpkg --triggers-only "$1"' "$scratch/apparmor_parser" "$package_name"
cmp "$profile" "$placed" || { echo "FAIL: the trigger did not put the profile in place"; exit 1; }

# A user without any choices of their own: the default handler comes from the system's entries.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
update-desktop-database /usr/share/applications
handler="$(gio mime x-scheme-handler/quorvane)"
echo "$handler"
grep -q "^Default application for .*: $(basename "$entry")\$" <<<"$handler" ||
  { echo "FAIL: the installed entry $(basename "$entry") is not the default quorvane: handler"; exit 1; }

QV_INSTALLED_ENTRY="$entry" QV_INSTALLED_PROGRAM="$program" \
  "$with_display" -screen 0 1600x1000x24 -- "$dbus_run_session" --config-file="$bus_config" -- "$program_test"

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
[ ! -e "$placed" ] || { echo "FAIL: $placed is still there after removal"; left=$((left + 1)); }
[ "$left" -eq 0 ] || exit 1
# Its maintainer scripts keep it known to dpkg until it is purged.
dpkg --purge "$package_name"
dpkg-query -W "$package_name" >/dev/null 2>&1 && { echo "FAIL: the package is still known"; exit 1; }
echo "package installs, runs and removes cleanly: $(basename "$package")"
