#!/usr/bin/env bash
# Fails when an include goes against the layout's arrows:
#   only src/platform/gtk includes GTK, GLib, GIO, WebKit or JavaScriptCore headers;
#   src/platform never includes the modules above it;
#   src/core includes only url/ of ours; src/url includes nothing of ours;
#   src/downloads includes only core/, url/ and the platform interface;
#   nothing but src/app includes app/.
# With --table it prints which folder includes which instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# "folder|included" for every include of ours under src/, folders as src/<room> or src/platform/gtk.
ours() {
  grep -rnoE '^#include "[a-z_]+(/[a-z_]+)*/[A-Za-z0-9_.]+"' src --include='*.h' --include='*.cpp' |
    sed -E 's#^(src/platform/gtk|src/[a-z_]+)/[^:]*:[0-9]+:\#include "(platform/gtk|[a-z_]+)/.*#\1|src/\2#'
}

if [ "${1:-}" = "--table" ]; then
  ours | sort | uniq -c | awk '{split($2, p, "|"); if (p[2] != p[1]) printf "%-18s -> %-18s %3d\n", p[1], p[2], $1}'
  exit 0
fi

violations=0
report() {
  echo "include rule broken: $1"
  violations=$((violations + 1))
}

while IFS= read -r hit; do
  report "$hit (toolkit header outside src/platform/gtk)"
done < <(grep -rnE '^#include <(gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit2?|jsc|JavaScriptCore|libsoup)[/.-]' src \
  --include='*.h' --include='*.cpp' | grep -v '^src/platform/gtk/' || true)

while IFS= read -r hit; do
  report "$hit (the platform reaches above itself)"
done < <(grep -rnE '^#include "(window|tray|commands|app|updates|downloads)/' src/platform || true)

while IFS= read -r hit; do
  report "$hit (core includes only url/ of ours)"
done < <(grep -rnE '^#include "[a-z_]+/' src/core | grep -vE '#include "(core|url)/' || true)

while IFS= read -r hit; do
  report "$hit (downloads includes only core/, url/ and the platform interface)"
done < <(grep -rnE '^#include "[a-z_]+/' src/downloads 2>/dev/null |
  grep -vE '#include "(downloads|core|url)/|#include "platform/platform.h"' || true)

while IFS= read -r hit; do
  report "$hit (url includes nothing of ours)"
done < <(grep -rnE '^#include "[a-z_]+/' src/url | grep -vE '#include "url/' || true)

while IFS= read -r hit; do
  report "$hit (only the entry routine's folder includes app/)"
done < <(grep -rnE '^#include "app/' src | grep -v '^src/app/' || true)

if [ "$violations" -ne 0 ]; then
  echo "$violations include rule(s) broken"
  exit 1
fi
echo "include rules: all includes follow the layout"
