#!/usr/bin/env bash
# Fails when an include goes against the layout's arrows:
#   only src/platform/gtk includes GTK, GLib, GIO, WebKit or JavaScriptCore headers;
#   src/platform never includes the modules above it;
#   src/core includes only url/ of ours; src/url includes nothing of ours;
#   src/platform_rules includes only core/, url/ and itself, and only src/platform/gtk includes it;
#   src/downloads includes only core/, url/ and the platform interface;
#   nothing but src/app includes app/;
#   inside src/platform/gtk, a room includes of another room only its seam (registry/registry.h,
#   desktop/desktop.h, tray/tray.h, navigation/navigation.h, engine/engine.h,
#   page_tools/page_tools.h, window/window.h, updates/updates.h, and the guard's messages, host
#   call messages and request facts of web_extension/), and only of the rooms below it (see
#   rooms_below); the application at the root may include every room's seam and has no header
#   of its own; web_extension/ includes nothing of ours outside itself.
# With --table it prints which folder includes which instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# "folder|included" for every include of ours under src/, folders as src/<module>,
# src/platform/gtk or src/platform/gtk/<room>.
ours() {
  grep -rnoE '^#include "[a-z_]+(/[a-z_]+)*/[A-Za-z0-9_.]+"' src --include='*.h' --include='*.cpp' |
    sed -E 's#^(src/platform/gtk/[a-z_]+|src/platform/gtk|src/[a-z_]+)/[^:]*:[0-9]+:\#include "(platform/gtk/[a-z_]+|platform/gtk|[a-z_]+)/.*#\1|src/\2#' |
    sed -E 's#\|src/platform/gtk/([a-z_]+\.h)$#|src/platform/gtk#'
}

if [ "${1:-}" = "--table" ]; then
  ours | sort | uniq -c | awk '{split($2, p, "|"); if (p[2] != p[1]) printf "%-26s -> %-26s %3d\n", p[1], p[2], $1}'
  exit 0
fi

violations=0
report() {
  echo "include rule broken: $1"
  violations=$((violations + 1))
}
# Reports every include listed on its input as breaking the rule named by $1.
report_each() {
  while IFS= read -r hit; do
    report "$hit ($1)"
  done
}

report_each "toolkit header outside src/platform/gtk" < <(
  grep -rnE '^#include <(gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit2?|jsc|JavaScriptCore|libsoup)[/.-]' src \
  --include='*.h' --include='*.cpp' | grep -v '^src/platform/gtk/' || true)

report_each "the platform reaches above itself" < <(
  grep -rnE '^#include "(window|tray|commands|app|updates|downloads)/' src/platform || true)

report_each "core includes only url/ of ours" < <(
  grep -rnE '^#include "[a-z_]+/' src/core | grep -vE '#include "(core|url)/' || true)

report_each "platform_rules includes only core/, url/ and itself" < <(
  grep -rnE '^#include "[a-z_]+/' src/platform_rules | grep -vE '#include "(platform_rules|core|url)/' || true)

report_each "only the platform uses platform_rules/" < <(
  grep -rnE '^#include "platform_rules/' src | grep -vE '^src/(platform/gtk|platform_rules)/' || true)

report_each "downloads includes only core/, url/ and the platform interface" < <(
  grep -rnE '^#include "[a-z_]+/' src/downloads 2>/dev/null |
  grep -vE '#include "(downloads|core|url)/|#include "platform/platform.h"' || true)

report_each "url includes nothing of ours" < <(
  grep -rnE '^#include "[a-z_]+/' src/url | grep -vE '#include "url/' || true)

report_each "only the entry routine's folder includes app/" < <(
  grep -rnE '^#include "app/' src | grep -v '^src/app/' || true)

# The platform's rooms: "file:line:room" of every include of another room's header.
room_includes() {
  grep -rnoE '^#include "platform/gtk/[a-z_]+/[A-Za-z0-9_.]+"' src/platform/gtk \
    --include='*.h' --include='*.cpp' |
    sed -E 's#^src/platform/gtk/(([a-z_]+)/)?[^:]*:([0-9]+):\#include "platform/gtk/([a-z_]+)/([A-Za-z0-9_.]+)"#@\2 \4 \5 &#' |
    sed -E 's#^@ #root #; s#^@##' | awk '$1 != $2'
}
seam_of() {
  case "$1" in
    registry) echo "registry.h" ;;
    desktop) echo "desktop.h" ;;
    tray) echo "tray.h" ;;
    navigation) echo "navigation.h" ;;
    engine) echo "engine.h" ;;
    page_tools) echo "page_tools.h" ;;
    window) echo "window.h" ;;
    updates) echo "updates.h" ;;
    web_extension) echo "navigation_messages.h host_call_messages.h request_facts.h" ;;
    *) echo "" ;;
  esac
}
# The rooms a room may include, all below it: the registry beneath every room, the application
# at the root above them all, and no room reaches one that reaches it.
rooms_below() {
  case "$1" in
    registry | web_extension) echo "" ;;
    desktop | tray) echo "registry" ;;
    navigation) echo "registry desktop web_extension" ;;
    engine) echo "registry desktop navigation" ;;
    page_tools) echo "registry desktop" ;;
    window) echo "registry desktop web_extension navigation engine page_tools" ;;
    updates) echo "registry desktop tray navigation window" ;;
    root) echo "registry desktop tray navigation engine page_tools window updates" ;;
    *) echo "" ;;
  esac
}
while read -r from to header hit; do
  if [[ " $(seam_of "$to") " != *" $header "* ]]; then
    report "$hit (a room includes only another room's seam)"
  elif [[ " $(rooms_below "$from") " != *" $to "* ]]; then
    report "$hit ($from/ includes nothing of $to/: only rooms below it)"
  fi
done < <(room_includes)

report_each "the application at the platform's root has no header: the rooms share the registry" < <(
  grep -rnE '^#include "platform/gtk/[A-Za-z0-9_.]+"' src --include='*.h' --include='*.cpp' || true)

report_each "the web extension includes nothing of ours outside itself" < <(
  grep -rnE '^#include "[a-z_]+/' src/platform/gtk/web_extension |
  grep -vE '#include "platform/gtk/web_extension/' || true)

if [ "$violations" -ne 0 ]; then
  echo "$violations include rule(s) broken"
  exit 1
fi
echo "include rules: all includes follow the layout"
