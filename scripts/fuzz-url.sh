#!/usr/bin/env bash
# Builds the URL fuzzer with clang in build-fuzz/ and runs it.
# Usage: scripts/fuzz-url.sh [seconds]   (default 600)
# Seeds come from the URL conformance data; corpus, seeds and any crash files stay in build-fuzz/.
set -euo pipefail

seconds="${1:-600}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
testdata="${QV_TESTDATA_DIR:-$root/../shared/testdata}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DQV_FUZZ=ON -DQV_BUILD_APP=OFF -DQV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$build" -j2 url_fuzz url_fuzz_seeds

seeds="$build/url-fuzz-seeds"
corpus="$build/url-fuzz-corpus"
mkdir -p "$seeds" "$corpus"
"$build/tests/fuzz/url_fuzz_seeds" "$testdata/wpt-url/urltestdata.json" "$seeds"

# Tokens the parser branches on, so mutations reach the interesting states sooner.
cat > "$build/url.dict" <<'DICT'
"://"
"//"
"/./"
"/../"
"%2e"
"%2E%2e"
"@"
":"
"["
"]"
"::"
"?"
"#"
"\\"
"|"
"0x"
"xn--"
"http:"
"https:"
"file:"
"ws:"
"ftp:"
"blob:"
"C:"
"C|"
"localhost"
"\xc3\x9f"
"\xe1\xba\x9e"
"\xef\xbf\xbd"
DICT

"$build/tests/fuzz/url_fuzz" "$corpus" "$seeds" \
  -dict="$build/url.dict" \
  -max_total_time="$seconds" \
  -max_len=4096 \
  -timeout=10 \
  -artifact_prefix="$build/" \
  -print_final_stats=1
