#!/usr/bin/env bash
# The code's layout is .clang-format's. With no argument this rewrites every C
# and C++ file the repository holds; with --check it changes nothing and fails,
# naming the places, where a file differs from that layout (the test command).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ ${1:-} == --check ]]; then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
