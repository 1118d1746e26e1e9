#!/usr/bin/env bash
# Checks plorix as a worker among many machines, with GNU parallel's local
# jobs standing for the machines: N runs with --shard 1/N .. N/N, each with
# its own copy of the executable and all appending to one --report, must
# together convert every photo exactly once, with the bytes of a single run,
# for N = 1, 2, 3 and 7; each report line must parse as JSON and the lines
# must match the files. The same through --files-from on standard input with
# --null; and --go-on's exit status: 2 when a file failed and the run went on.
#
#   tests/multihost/shard_test.sh PLORIX_EXECUTABLE
set -uo pipefail

exe=${1:?usage: shard_test.sh PLORIX_EXECUTABLE}
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source "$(dirname "$0")/../support/harness.sh"

require parallel python3 cjpeg

# Thirty photos with odd names: blanks, non-ASCII, a leading dash, a name
# that looks like an option, one with a line break (for --null).
pristine=$tmp/pristine
mkdir -p "$pristine"
samples=("$src"/samples/*.jpg)
names=("a b.jpg" "é.jpg" "Фото.jpg" "-dash.jpg" "--shard.jpg" $'line\nbreak.jpg')
for i in $(seq 1 24); do names+=("IMG_$(printf %04d "$i").jpg"); done
i=0
for name in "${names[@]}"; do
  cp "${samples[$((i % ${#samples[@]}))]}" "$pristine/$name"
  i=$((i + 1))
done
count=${#names[@]}

tree=$tmp/tree  # every run works here, so that the paths it reports agree

# The report's lines against the tree's photos: each parses as JSON, names a
# photo of the tree once (a relative name from the tree), with status ok and
# an output that exists.
check_report() {  # check_report REPORT
  python3 - "$1" "$tree" "$count" <<'PY'
import json, os, sys
report, tree, count = sys.argv[1], os.fsencode(sys.argv[2]), int(sys.argv[3])
def path(name):
    return os.path.normpath(os.path.join(tree, os.fsencode(name)))
seen = {}
with open(report, "rb") as f:
    for raw in f:
        line = json.loads(raw.decode("utf-8"))
        assert set(line) == {"source", "output", "status", "cause", "bytes_in", "bytes_out", "ms"}, line
        source, output = path(line["source"]), path(line["output"])
        assert line["status"] == "ok" and line["cause"] is None, line
        assert os.path.isfile(output), line
        assert line["bytes_in"] == os.path.getsize(source), line
        assert line["bytes_out"] == os.path.getsize(output), line
        assert isinstance(line["ms"], int) and line["ms"] >= 0, line
        seen[source] = seen.get(source, 0) + 1
photos = {os.path.join(tree, n) for n in os.listdir(tree) if b"~" not in n and os.path.isfile(os.path.join(tree, n))}
assert len(photos) == count, photos
assert set(seen) == photos, sorted(set(seen) ^ photos)
assert all(n == 1 for n in seen.values()), seen
PY
}

operation=flip_horz

# --- One run: the bytes every split must give ------------------------------------
fresh_tree
fresh_exe "$tmp/one-bin"
"$tmp/one-bin/plorix" "$operation" "$tree/*.jpg" >"$tmp/one.log" 2>"$tmp/one.err" ||
  fatal "the single run failed: $(cat "$tmp/one.log" "$tmp/one.err")"
snapshot "$tmp/one.files"
[[ $(grep -c -- '-> Ok' "$tmp/one.log") -eq $count ]] || fatal "the single run did not convert $count photos"

# --- N shards at once, one report ---------------------------------------------------
# Every shard takes the files of one list made before any run: shards that
# each listed the folder while others write beside the photos would find
# their outputs (a mask's run wants --out or --skip-done for that).
(cd "$pristine" && find . -name '*.jpg' -print0) >"$tmp/list"
run_shards() {  # run_shards N WHERE: N shards at once, from folder WHERE, with the list or a mask
  local n=$1 how=$2 k
  fresh_tree
  for k in $(seq 1 "$n"); do fresh_exe "$tmp/bin-$k"; done
  rm -f "$tmp/report.jsonl" "$tmp"/shard-*.log
  if [[ $how == list ]]; then
    seq 1 "$n" | (cd "$tree" && parallel -j "$n" \
      "$tmp/bin-{}/plorix" --files-from "$tmp/list" --null --shard "{}/$n" --report "$tmp/report.jsonl" \
      "$operation" '>' "$tmp/shard-{}.log" 2>"$tmp/parallel.err")
  else
    seq 1 "$n" | parallel -j "$n" \
      "$tmp/bin-{}/plorix" --shard "{}/$n" --out "$tree/out" --report "$tmp/report.jsonl" "$operation" \
      "'$tree/*.jpg'" '>' "$tmp/shard-{}.log" 2>"$tmp/parallel.err"
  fi
}
check_shards() {  # check_shards N STATUS EXPECTED_FILES WHAT
  local n=$1 status=$2 expected=$3 what=$4
  if [[ $status -ne 0 ]]; then
    fail "$what N=$n: a shard's run failed (status $status)"; cat "$tmp/parallel.err" "$tmp"/shard-*.log
  elif ! cmp -s "$expected" "$tmp/shards.files"; then
    fail "$what N=$n: the tree differs from the single run's:"; diff "$expected" "$tmp/shards.files"
  else
    pass "$what N=$n: the shards together give the single run's names and bytes"
  fi
  converted=$(cat "$tmp"/shard-*.log | grep -c -- '-> Ok')
  [[ $converted -eq $count ]] || fail "$what N=$n: $converted console lines say Ok, $count photos"
  if out=$(check_report "$tmp/report.jsonl" 2>&1); then
    pass "$what N=$n: one JSON line per photo in the shared report, each photo once"
  else
    fail "$what N=$n: the report does not match the photos: $out"
  fi
}
for n in 1 2 3 7; do
  run_shards "$n" list
  status=$?
  snapshot "$tmp/shards.files"
  check_shards "$n" "$status" "$tmp/one.files" "list:"
done

# With an output folder (where the program has one) a mask is split alike.
if "$exe" --help 2>&1 | grep -q -- '--out DIR'; then
  fresh_tree
  fresh_exe "$tmp/out-bin"
  "$tmp/out-bin/plorix" --out "$tree/out" "$operation" "$tree/*.jpg" >/dev/null 2>&1 || fail "the single run into out/ failed"
  snapshot "$tmp/one-out.files"
  for n in 2 7; do
    run_shards "$n" mask
    status=$?
    snapshot "$tmp/shards.files"
    check_shards "$n" "$status" "$tmp/one-out.files" "mask with --out:"
  done
  # The same shards again with --skip-done: nothing is done, each photo is
  # reported skipped, once.
  rm -f "$tmp/report.jsonl"
  seq 1 3 | parallel -j 3 \
    "$tmp/bin-{}/plorix" --skip-done --shard "{}/3" --out "$tree/out" --report "$tmp/report.jsonl" "$operation" \
    "'$tree/*.jpg'" '>' /dev/null 2>"$tmp/parallel.err"
  status=$?
  snapshot "$tmp/again.files"
  skipped=$(python3 -c 'import json,sys; print(sorted({json.loads(l)["status"] for l in open(sys.argv[1])}), sum(1 for l in open(sys.argv[1])))' \
    "$tmp/report.jsonl")
  if [[ $status -eq 0 ]] && cmp -s "$tmp/shards.files" "$tmp/again.files" && [[ $skipped == "['skipped'] $count" ]]; then
    pass "shards run again with --skip-done do nothing and report every photo skipped, once"
  else
    fail "the second run: status $status, report $skipped"
  fi
fi

# --- The same from a NUL-separated list on standard input ------------------------
fresh_tree
rm -f "$tmp/report.jsonl"
for k in 1 2 3; do
  fresh_exe "$tmp/bin-$k"
  (cd "$tree" && "$tmp/bin-$k/plorix" --files-from - --null --shard "$k/3" --report "$tmp/report.jsonl" \
    "$operation" <"$tmp/list") >/dev/null 2>"$tmp/list.err" || fail "the list's shard $k/3 failed"
done
snapshot "$tmp/list.files"
if cmp -s "$tmp/one.files" "$tmp/list.files"; then
  pass "three shards of a NUL-separated list on standard input give the single run's bytes"
else
  fail "the list's shards differ from the single run:"; diff "$tmp/one.files" "$tmp/list.files"
fi
if out=$(check_report "$tmp/report.jsonl" 2>&1); then
  pass "the list's report names each photo once, as the list does"
else
  fail "the list's report does not match the photos: $out"
fi

# --- --go-on: 2 when a file failed and the run went on; 1 as before without it -----
fresh_tree
echo "not a photo" >"$tree/m.jpg"
fresh_exe "$tmp/go-bin"
rm -f "$tmp/report.jsonl"
"$tmp/go-bin/plorix" --go-on --report "$tmp/report.jsonl" "$operation" "$tree/*.jpg" >/dev/null 2>&1
status=$?
[[ $status -eq 2 ]] && pass "--go-on past a broken file ends with status 2" || fail "--go-on gave status $status, 2 wanted"
failed=$(python3 -c 'import json,sys; print(sum(json.loads(l)["status"] == "failed" for l in open(sys.argv[1])))' \
  "$tmp/report.jsonl")
[[ $failed -eq 1 ]] && pass "the report names the broken file as failed" || fail "$failed failed lines, 1 wanted"
fresh_tree
echo "not a photo" >"$tree/m.jpg"
printf '[SAVE]\nYesGoOnAfterError=1\n' >"$tmp/go-bin/plorix.ini"
"$tmp/go-bin/plorix" "$operation" "$tree/*.jpg" >/dev/null 2>&1
status=$?
[[ $status -eq 1 ]] && pass "the key alone keeps status 1" || fail "YesGoOnAfterError=1 gave status $status, 1 wanted"

# --- Each status in the report: refused, failed past, and the file that ended a run -
fresh_tree
mkdir "$tmp/statuses"
cp "$src/samples/landscape.jpg" "$tmp/statuses/a.jpg"
{ printf 'P6\n8 8\n255\n'; head -c 192 /dev/zero; } | cjpeg >"$tmp/statuses/b tiny.jpg"  # too small for div_16
printf 'not a photo' >"$tmp/statuses/c.jpg"
cp "$src/samples/portrait.jpg" "$tmp/statuses/d.jpg"
fresh_exe "$tmp/st-bin"
statuses() {  # statuses REPORT: each line's source name, status, whether it has an output and a cause
  python3 - "$1" <<'PY'
import json, os, sys
for raw in open(sys.argv[1], "rb"):
    l = json.loads(raw)
    print(os.path.basename(l["source"]), l["status"], l["output"] is not None, bool(l["cause"]))
PY
}
rm -f "$tmp/report.jsonl"
"$tmp/st-bin/plorix" --go-on --report "$tmp/report.jsonl" div_16 "$tmp/statuses/*.jpg" >/dev/null 2>&1
status=$?
want=$'a.jpg ok True False\nb tiny.jpg refused False True\nc.jpg failed False True\nd.jpg ok True False'
got=$(statuses "$tmp/report.jsonl")
if [[ $status -eq 2 && $got == "$want" ]]; then
  pass "the report says ok, refused and failed, with the causes, and the run ends with status 2"
else
  fail "status $status, report: $got"
fi
rm -f "$tmp/report.jsonl" "$tmp"/statuses/*~*
"$tmp/st-bin/plorix" --report "$tmp/report.jsonl" div_16 "$tmp/statuses/*.jpg" >/dev/null 2>&1
status=$?
want=$'a.jpg ok True False\nb tiny.jpg refused False True\nc.jpg failed False True'
got=$(statuses "$tmp/report.jsonl")
if [[ $status -eq 1 && $got == "$want" ]]; then
  pass "the file that ends a run is the report's last line, failed, and the files after it have none"
else
  fail "status $status, report: $got"
fi

# --- What ends a run before any file --------------------------------------------
fresh_tree
fresh_exe "$tmp/bad-bin"
before=$(ls "$tree" | wc -l)
err=$("$tmp/bad-bin/plorix" --files-from "$tmp/no-such-list" "$operation" 2>&1 >/dev/null)
status=$?
if [[ $status -eq 1 && $err == "plorix: the list of files $tmp/no-such-list cannot be read: No such file or directory" ]]; then
  pass "a list that cannot be read ends the run with status 1 and says why"
else
  fail "a missing list gave status $status and: $err"
fi
err=$("$tmp/bad-bin/plorix" --report "$tmp/no/such/report.jsonl" "$operation" "$tree/*.jpg" 2>&1 >/dev/null)
status=$?
if [[ $status -eq 1 && $err == "plorix: the report $tmp/no/such/report.jsonl cannot be opened: No such file or directory" &&
      $(ls "$tree" | wc -l) -eq $before ]]; then
  pass "a report that cannot be opened ends the run before any file, with status 1"
else
  fail "an unopenable report gave status $status and: $err"
fi
# A report that takes no line (a full disk: /dev/full) is said once; the run
# converts every file and ends with status 1.
if [[ -w /dev/full ]]; then
  fresh_tree
  err=$("$tmp/bad-bin/plorix" --report /dev/full "$operation" "$tree/*.jpg" 2>&1 >"$tmp/full.out")
  status=$?
  said=$(grep -c 'the report cannot be written' <<<"$err")
  if [[ $status -eq 1 && $said -eq 1 && $(grep -c -- '-> Ok' "$tmp/full.out") -eq $count ]]; then
    pass "a report that cannot be written is said once, every file is converted, and the status is 1"
  else
    fail "a full report gave status $status, said $said times: $err"
  fi
fi
fresh_tree
before=$(ls "$tree" | wc -l)
for bad in "0/3" "4/3" "3" "1/0" "a/b"; do
  err=$("$tmp/bad-bin/plorix" --shard "$bad" "$operation" "$tree/*.jpg" 2>&1 >"$tmp/bad.out")
  if grep -q '^Usage\|CodeOperation' "$tmp/bad.out" && [[ $err == *"--shard \"$bad\" is not read"* ]] &&
     [[ $(ls "$tree" | wc -l) -eq $before ]]; then
    pass "--shard $bad is named on standard error, with the help screen, and nothing is converted"
  else
    fail "--shard $bad: $(head -c 300 "$tmp/bad.out") / $err"
  fi
done

summary
