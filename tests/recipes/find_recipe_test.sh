#!/usr/bin/env bash
# Runs the README's recipe for a whole tree (find … -execdir plorix …), taken
# from the README itself, over a small tree under a home folder of its own:
# every folder's photos get their quarter-size outputs beside them, folders
# whose names hold blanks, quotes and mask characters included, and nothing
# else appears.
#
#   tests/recipes/find_recipe_test.sh PLORIX_EXECUTABLE
set -uo pipefail

exe=${1:?usage: find_recipe_test.sh PLORIX_EXECUTABLE}
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/../support/harness.sh"

recipe=$(grep -E '^ *find ~/Pictures .*-execdir plorix ' "$src/README.md" | sed -E 's/^ +//')
[[ -n $recipe ]] || fatal "the README has no find … -execdir plorix recipe"

# plorix on the PATH, in a folder of its own so that its plorix.ini lands there.
mkdir -p "$tmp/bin"
cp "$exe" "$tmp/bin/plorix"
home=$tmp/home
mkdir -p "$home/Pictures/2024/summer trip" "$home/Pictures/it's [*?]" "$home/Pictures/empty"
cp "$src/samples/landscape.jpg" "$home/Pictures/top.jpg"
cp "$src/samples/portrait.jpg" "$home/Pictures/2024/a.jpg"
cp "$src/samples/landscape.jpg" "$home/Pictures/2024/summer trip/b.jpg"
cp "$src/samples/progressive.jpg" "$home/Pictures/2024/summer trip/c.jpg"
cp "$src/samples/portrait.jpg" "$home/Pictures/it's [*?]/d.jpg"
echo "notes" >"$home/Pictures/2024/notes.txt"
(cd "$home" && find . -type f | sort) >"$tmp/before"

(cd "$tmp" && HOME=$home PATH=$tmp/bin:/usr/bin:/bin bash -c "$recipe") >"$tmp/console" 2>&1 ||
  fatal "the recipe failed: $(cat "$tmp/console")"

(cd "$home" && find . -type f | sort) >"$tmp/after"
{ cat "$tmp/before"; grep '\.jpg$' "$tmp/before" | sed -E 's/\.jpg$/~DIV_4.jpg/'; } | sort >"$tmp/expected"
diff "$tmp/expected" "$tmp/after" >/dev/null || fatal "files after the recipe differ: $(diff "$tmp/expected" "$tmp/after")"
empty=$(find "$home" -name '*~DIV_4.jpg' -empty)
[[ -z $empty ]] || fatal "empty outputs: $empty"
pass "the README's find recipe converted every folder of the tree ($(grep -c '~DIV_4' "$tmp/after") outputs)"
summary
