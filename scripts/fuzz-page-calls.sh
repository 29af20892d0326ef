#!/usr/bin/env bash
# Builds the page-call fuzzer with clang in build-fuzz/ and runs it.
# Usage: scripts/fuzz-page-calls.sh [seconds]   (default 600)
# Corpus, seeds and any crash files stay in build-fuzz/.
set -euo pipefail

seconds="${1:-600}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DQV_FUZZ=ON -DQV_BUILD_APP=OFF -DQV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$build" -j2 page_call_fuzz

seeds="$build/page-call-fuzz-seeds"
corpus="$build/page-call-fuzz-corpus"
mkdir -p "$seeds" "$corpus"
n=0
while IFS= read -r seed; do
  printf '%s' "$seed" > "$seeds/seed-$((n++))"
done <<'SEEDS'
{"id":1,"cmd":"app_info"}
{"id":2,"cmd":"set_theme","args":{"theme":"dark"}}
{"id":3,"cmd":"desktop_notify","args":{"title":"t","body":"b","url":null}}
{"id":4,"cmd":1,"args":[]}
{"page":"https://quorvane.ua/tenders","call":"{\"id\":1,\"cmd\":\"app_info\"}"}
{"page":"qvshell://localhost/index.html","call":"{\"cmd\":\"app_info\",\"args\":{}}"}
SEEDS

cat > "$build/page-call.dict" <<'DICT'
"\"cmd\":"
"\"args\":"
"\"page\":"
"\"call\":"
"\"id\":"
"\"app_info\""
"\"set_theme\""
"\"desktop_notify\""
"\"https://quorvane.ua/tenders\""
"\"qvshell://localhost/\""
"\\ud800"
"\\\""
"{}"
"[]"
"null"
DICT

"$build/tests/fuzz/page_call_fuzz" "$corpus" "$seeds" \
  -dict="$build/page-call.dict" \
  -max_total_time="$seconds" \
  -max_len=4096 \
  -timeout=10 \
  -artifact_prefix="$build/" \
  -print_final_stats=1
