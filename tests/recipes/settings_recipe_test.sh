#!/usr/bin/env bash
# Runs the README's commands that add a key to plorix.ini, taken from the
# README itself, on a copy of plorix that has no settings file yet: the key
# lands in the file's one [SAVE] section, the next run reads it (its output
# changes, standard error stays silent), and nothing else of the file moves.
# The way the README no longer shows, a [SAVE] appended, is named on
# standard error and changes nothing.
#
#   tests/recipes/settings_recipe_test.sh PLORIX_EXECUTABLE
set -uo pipefail

exe=${1:?usage: settings_recipe_test.sh PLORIX_EXECUTABLE}
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/../support/harness.sh"

# The block of the README that starts with the line finding the file.
recipe=$(awk '/^ini=\$\(plorix --help/ {on = 1} on && /^```/ {exit} on {print}' "$src/README.md")
[[ $recipe == *"sed -i"*YesSmoothDownscale=1* ]] || fatal "the README has no recipe that adds YesSmoothDownscale=1: $recipe"

mkdir -p "$tmp/bin" "$tmp/photos"
cp "$exe" "$tmp/bin/plorix"
cp "$src/samples/landscape.jpg" "$tmp/photos/a.jpg"
run() { (cd "$tmp/photos" && PATH=$tmp/bin:/usr/bin:/bin plorix "$@"); }

(cd "$tmp" && PATH=$tmp/bin:/usr/bin:/bin bash -c "$recipe") >"$tmp/recipe.out" 2>&1 ||
  fatal "the recipe failed: $(cat "$tmp/recipe.out")"
ini=$tmp/bin/plorix.ini
[[ -f $ini ]] || fatal "the recipe left no settings file beside plorix"
sections=$(grep -c '^\[SAVE\]' "$ini")
[[ $sections == 1 ]] || fail "the file has $sections [SAVE] sections after the recipe"
awk '/^\[/ {section = $0} /^YesSmoothDownscale=1/ {print section}' "$ini" | tr -d '\r' | grep -qx '\[SAVE\]' ||
  fail "YesSmoothDownscale=1 is not in [SAVE]: $(cat "$ini")"

run div_2 a.jpg >"$tmp/out" 2>"$tmp/err" || fail "the run after the recipe failed: $(cat "$tmp/err")"
[[ -s $tmp/err ]] && fail "the run after the recipe said on standard error: $(cat "$tmp/err")"
# The same photo without the key: the nearest pixel.
sed -i '/^YesSmoothDownscale=1/d' "$ini"
run div_2 a.jpg >/dev/null 2>&1
if cmp -s "$tmp/photos/a~DIV_2.jpg" "$tmp/photos/a~DIV_2-1.jpg"; then
  fail "the key the recipe added was not read: the output is the nearest pixel's"
else
  pass "the README's recipe put YesSmoothDownscale=1 into the one [SAVE], and the run read it"
fi

# The old way: a section appended. It is named, and read as before: not at all.
appended=$'[SAVE]\nYesSmoothDownscale=1\n'
printf '%s' "$appended" >>"$ini"
run div_2 a.jpg >/dev/null 2>"$tmp/err"
line=$(grep -n '^YesSmoothDownscale=1' "$ini" | cut -d: -f1)
expected="plorix: in plorix.ini, YesSmoothDownscale=1 on line $line is not read: it stands in a later [SAVE] section, and only the first is read; move it into the first [SAVE]"
before=$failures
[[ $(cat "$tmp/err") == "$expected" ]] || fail "a second [SAVE] was told as: $(cat "$tmp/err")"
cmp -s "$tmp/photos/a~DIV_2-1.jpg" "$tmp/photos/a~DIV_2-2.jpg" ||
  fail "a key in a second [SAVE] changed the output"
[[ $(tail -c ${#appended} "$ini") == "${appended%$'\n'}" ]] || fail "the appended section did not stay as written"
((failures == before)) && pass "a second [SAVE] is named on standard error and changes nothing else"
summary
