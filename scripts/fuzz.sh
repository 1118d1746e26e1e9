#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (address and undefined-behaviour
# sanitizers) and runs each for a bounded time, as many at once as there are
# processors:
#   scripts/fuzz.sh [seconds per harness, default 40] [build folder] [cmake options...]
# The saved regression inputs (fuzz/regressions/<harness>/) are replayed
# first; then each harness runs from the seed corpus the build wrote, plus
# what earlier runs in the same build folder found. A crash, a leak, a broken
# property or a timeout leaves its input in <build>/fuzz/findings/<harness>/
# and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
build=${2:-build/fuzz}
shift $(($# < 2 ? $# : 2))

# std::source_location needs clang 15 or later; Debian's default clang is 14.
cxx=
for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++; do
  if command -v "$candidate" >/dev/null; then
    cxx=$candidate
    break
  fi
done
[ -n "$cxx" ] || { echo "fuzz.sh: no clang++ found (apt-get install clang-16 libclang-rt-16-dev)"; exit 1; }
cc=${cxx/clang++/clang}
CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLORIX_FUZZ=ON -DPLORIX_TESTS=OFF "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target plorix_fuzz

# A small quarantine keeps AddressSanitizer from handing out fresh pages for
# every allocation: the pipeline harness runs about twice as fast.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

harnesses=(pipeline profile text names ordered exif)
status=0
for h in "${harnesses[@]}"; do
  exe=$build/fuzz/plorix_fuzz_$h
  regressions=(fuzz/regressions/$h/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $h: replaying ${#regressions[@]} regression input(s)"
    "$exe" -timeout=30 -rss_limit_mb=2560 "${regressions[@]}" >/dev/null 2>"$build/fuzz/$h-regressions.log" || {
      echo "$h: a regression input fails again; see $build/fuzz/$h-regressions.log"
      tail -n 30 "$build/fuzz/$h-regressions.log"
      status=1
    }
  fi
done
[ "$status" = 0 ] || exit "$status"

# Each harness fuzzes on one processor for its whole time; as many run at
# once as there are processors, so every harness gets the same time as one
# after the other would give it. Their reports follow in the list's order.
fuzz_one() {  # harness
  local h=$1 exe=$build/fuzz/plorix_fuzz_$1 corpus=$build/fuzz/runs/$1 findings=$build/fuzz/findings/$1
  mkdir -p "$corpus" "$findings"
  local result=0
  "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" "$build/fuzz/corpus/$h" >"$build/fuzz/$h.log" 2>&1 || result=$?
  echo "$result" >"$build/fuzz/$h.status"
}
parallel=$(nproc)
for h in "${harnesses[@]}"; do
  while (($(jobs -pr | wc -l) >= parallel)); do wait -n || true; done
  rm -f "$build/fuzz/$h.status"
  fuzz_one "$h" &
done
wait
for h in "${harnesses[@]}"; do
  echo "== $h: fuzzed for ${seconds}s"
  if [ "$(cat "$build/fuzz/$h.status" 2>/dev/null)" != 0 ]; then
    echo "$h: finding saved under $build/fuzz/findings/$h/ (log: $build/fuzz/$h.log)"
    tail -n 40 "$build/fuzz/$h.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz/$h.log" | tail -n 2 || true
  fi
done
exit "$status"
