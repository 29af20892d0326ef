#!/usr/bin/env bash
# Fails when a C or C++ source of ours is off the checked-in .clang-format, naming each file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'src/*.c' 'tests/*.cpp' 'tests/*.h' \
  'tests/*.c' 'tools/*.cpp' 'tools/*.h' 2>/dev/null ||
  find src tests tools -name '*.cpp' -o -name '*.h' -o -name '*.c')
off=()
for file in "${sources[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || off+=("$file")
done
if [ "${#off[@]}" -ne 0 ]; then
  printf 'off .clang-format (clang-format -i fixes it): %s\n' "${off[@]}"
  exit 1
fi
echo "format: ${#sources[@]} sources follow .clang-format"
