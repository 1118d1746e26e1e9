#!/usr/bin/env bash
# Checks the multi-host recipe (scripts/plorix-parallel-hosts.sh) with GNU
# parallel's local jobs: a hosts file naming this machine (":") stands for the
# ssh logins. A small photo tree goes through the script once and through
# plorix directly, folder by folder, once, each time from the same starting
# tree at the same path; every folder must end with the same file names and
# bytes, and each folder's console lines must be those of the direct run.
#
#   tests/multihost/parallel_hosts_test.sh PLORIX_EXECUTABLE
set -uo pipefail

exe=${1:?usage: parallel_hosts_test.sh PLORIX_EXECUTABLE}
src=$(cd "$(dirname "$0")/../.." && pwd)
script=$src/scripts/plorix-parallel-hosts.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source "$(dirname "$0")/../support/harness.sh"

require parallel

# The starting tree: folders with sound photos (one name with a blank, one
# with shell and mask characters), one where an earlier output already holds
# the first name (numbering), one where a text file posing as a JPEG ends
# that folder's batch half way, and folders without photos.
pristine=$tmp/pristine
mkdir -p "$pristine/a/b c" "$pristine/it's [*?]" "$pristine/numbered" "$pristine/broken" "$pristine/empty"
cp "$src"/samples/*.jpg "$pristine/a/"
cp "$src/samples/landscape.jpg" "$src/samples/portrait.jpg" "$pristine/a/b c/"
cp "$src/samples/progressive.jpg" "$pristine/it's [*?]/"
cp "$src/samples/portrait.jpg" "$pristine/numbered/p.jpg"
cp "$src/samples/gray.jpg" "$pristine/numbered/p~FLIP_HORZ.jpg"
cp "$src/samples/landscape.jpg" "$pristine/broken/a.jpg"
echo "not a photo" >"$pristine/broken/m.jpg"
cp "$src/samples/portrait.jpg" "$pristine/broken/z.jpg"
echo "notes" >"$pristine/notes.txt"

tree=$tmp/tree  # both runs work here, so that the paths they print agree
console_by_folder() {  # console_by_folder LOG OUT: the lines, grouped per "== FOLDER" header, folders sorted
  awk '/^== /{name=$0; next} {print name "\t" $0}' "$1" | sort -s -t $'\t' -k1,1 >"$2"
}

operation=flip_horz mask='*.jpg' quality=85

# --- Direct run: one plorix per folder, as the recipe prescribes -----------------
fresh_tree
fresh_exe "$tmp/direct-bin"
direct_failed=0
while IFS= read -r -d '' folder; do
  printf '== %s\n' "$folder"
  "$tmp/direct-bin/plorix" "$operation" "$folder/$mask" "$quality" 2>>"$tmp/direct.err" ||
    direct_failed=$((direct_failed + 1))
done < <(find "$tree" -type d -print0) >"$tmp/direct.log"
snapshot "$tmp/direct.files"

# --- The same through the script, GNU parallel's local jobs ---------------------------
fresh_tree
fresh_exe "$tmp/host-bin"
echo ":" >"$tmp/hosts"
"$script" --hosts "$tmp/hosts" --plorix "$tmp/host-bin/plorix" "$tree" "$operation" "$mask" "$quality" \
  >"$tmp/script.log" 2>"$tmp/script.err"
status=$?
snapshot "$tmp/script.files"

if [[ $status -eq 1 && $direct_failed -eq 1 ]]; then
  pass "the script's exit status counts the one folder whose run failed"
else
  fail "script exit status $status, direct runs failed $direct_failed (1 and 1 expected)"; cat "$tmp/script.log"
fi

expected=(
  "a/gray~FLIP_HORZ.jpg" "a/landscape~FLIP_HORZ.jpg" "a/portrait~FLIP_HORZ.jpg" "a/progressive~FLIP_HORZ.jpg"
  "a/b c/landscape~FLIP_HORZ.jpg" "a/b c/portrait~FLIP_HORZ.jpg"
  "it's [*?]/progressive~FLIP_HORZ.jpg"
  "numbered/p~FLIP_HORZ-1.jpg"
  "broken/a~FLIP_HORZ.jpg"
)
missing=0
for f in "${expected[@]}"; do
  [[ -s $tree/$f ]] || { fail "the script's run left no $f"; missing=1; }
done
((missing == 0)) && pass "every folder got its outputs (${#expected[@]} files, numbering included)"
[[ -e $tree/broken/z~FLIP_HORZ.jpg ]] && fail "an output appeared after the file that ended its folder's batch"
cmp -s "$tree/numbered/p~FLIP_HORZ.jpg" "$src/samples/gray.jpg" || fail "the earlier output under the first name was replaced"

if cmp -s "$tmp/direct.files" "$tmp/script.files"; then
  pass "the tree holds the same names and bytes as after the direct runs"
else
  fail "the tree differs from the direct runs':"; diff "$tmp/direct.files" "$tmp/script.files"
fi

console_by_folder "$tmp/direct.log" "$tmp/direct.console"
console_by_folder "$tmp/script.log" "$tmp/script.console"
folders=$(find "$tree" -type d | wc -l)
headers=$(grep -c '^== ' "$tmp/script.log")
if [[ $headers -eq $folders ]] && cmp -s "$tmp/direct.console" "$tmp/script.console"; then
  pass "one job per folder ($folders), each with the direct run's console lines"
else
  fail "$headers job headers for $folders folders, or console lines that differ:"
  diff "$tmp/direct.console" "$tmp/script.console"
fi

# The lines for people on standard error: the same, folder by folder (GNU
# parallel passes each job's standard error on after its output).
if cmp -s <(grep '^plorix: ' "$tmp/direct.err" | sort) <(grep '^plorix: ' "$tmp/script.err" | sort); then
  pass "standard error names the same files and causes as the direct runs"
else
  fail "standard error differs from the direct runs':"
  diff <(grep '^plorix: ' "$tmp/direct.err" | sort) <(grep '^plorix: ' "$tmp/script.err" | sort)
fi

# The host's copy keeps its own settings file beside it, with the record of a run.
if grep -aq $'^Operation=FLIP_HORZ\r*$' "$tmp/host-bin/plorix.ini" 2>/dev/null &&
   grep -aq "^Mask=$tree/" "$tmp/host-bin/plorix.ini"; then
  pass "the host's settings file beside its executable records the runs"
else
  fail "no record of the runs in $tmp/host-bin/plorix.ini"
fi

# Usage errors are refused before any job starts.
"$script" --hosts "$tmp/hosts" "$tmp/no-such-folder" "$operation" "$mask" >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "a missing ROOT is not refused with status 2"
"$script" "$tree" >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "missing arguments are not refused with status 2"

summary
