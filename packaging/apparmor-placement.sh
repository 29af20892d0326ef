# The program's AppArmor profile goes where AppArmor reads profiles only where this machine's
# parser reads it: AppArmor loads every profile there at boot, and one its parser cannot read (a
# parser older than AppArmor 4, as on Debian 12) would fail that. Where AppArmor is active, the
# profile is loaded at once.
# Fails when the profile cannot be put in place or a stale one cannot be removed.
# Usage: qv_place_apparmor_profile SOURCE TARGET
qv_place_apparmor_profile() {
  if command -v apparmor_parser >/dev/null 2>&1 &&
    apparmor_parser --skip-kernel-load --skip-cache "$1" >/dev/null 2>&1; then
    install -m 0644 "$1" "$2" || return
    if aa-enabled --quiet 2>/dev/null; then
      apparmor_parser --replace --skip-read-cache --write-cache "$2" || true
    fi
  else
    rm -f "$2"
  fi
}
