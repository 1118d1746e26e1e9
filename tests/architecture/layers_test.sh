#!/usr/bin/env bash
# Holds the code to the layer order that docs/architecture.md draws: every
# #include "room/…" in src/ must name its own room or a room below it. The
# order is read from the picture in that page, so the page and the code
# cannot drift apart unseen.
#
#   tests/architecture/layers_test.sh [SOURCE_DIR]
set -uo pipefail
source "$(dirname "$0")/../support/harness.sh"
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
page=$src/docs/architecture.md

# The picture: the first fenced block of the page, top layer first, one
# layer a line; a line may name two rooms of one layer ("pixels, settings").
mapfile -t lines < <(awk '/^```/{n++; next} n==1' "$page")
declare -A rank
level=${#lines[@]}
for line in "${lines[@]}"; do
  rooms=${line%%  *}
  for room in ${rooms//,/ }; do rank[$room]=$level; done
  level=$((level - 1))
done
((${#rank[@]} > 0)) || fatal "no layer picture in $page"

for dir in "$src"/src/*/; do
  room=$(basename "$dir")
  [[ -n ${rank[$room]:-} ]] || fail "src/$room/ is in no layer of docs/architecture.md"
done
while IFS=: read -r file _ include; do
  room=${file#"$src"/src/}
  room=${room%%/*}
  [[ $room == main.cpp ]] && continue
  target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$include")
  [[ -n ${rank[$target]:-} && -n ${rank[$room]:-} ]] || continue
  if ((rank[$target] > rank[$room])); then
    fail "${file#"$src"/} includes $target/, a layer above $room/"
  fi
done < <(grep -rnE '^#include "[a-z_]+/' "$src/src")
((failures == 0)) && pass "every include in src/ names its own layer or one below (${#rank[@]} rooms)"
summary
