#!/usr/bin/env bash
# Sets everything up, checks the code's layout (.clang-format), builds, and
# runs the whole suite: the Windows build
# under Wine, the release build (RelWithDebInfo's -O2, which also compares the two
# builds side by side), the Release build (-O3, the one users and packagers
# make, with the benchmarks, since -O3 vectorises the pixel loops differently
# and its bytes are the ones users get), then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the driver and pixels tests
# under ThreadSanitizer, then a short bounded run of every fuzz harness.
# Every build here treats warnings in plorix's own code as errors
# (PLORIX_WERROR); a user's build does not.
#
# Every stage runs even when an earlier one failed, so that one failure does
# not hide another; the script ends with a line per stage and exits non-zero
# when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test || exit 1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
jobs=$(nproc)
stages=()

# stage NAME COMMAND...: runs one stage, keeping its output in a log and its
# verdict and time for the summary.
stage() {
  local name=$1 started=$SECONDS status
  shift
  echo "==== $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  stages+=("$name $status $((SECONDS - started))")
}

run_ctest() {  # build folder [ctest options...]
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

build_and_test() {  # build folder, cmake options...
  local dir=$1
  shift
  scripts/build.sh "$dir" -DPLORIX_TESTS=ON "$@" && run_ctest "$dir"
}

tsan() {
  # The threads under ThreadSanitizer: the driver tests, which run the real
  # program with one and with several image threads, and the pixels tests,
  # which read rows decoded a band ahead on a helper thread.
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DPLORIX_TSAN=ON -DPLORIX_TESTS=ON -DPLORIX_WERROR=ON >/dev/null &&
    cmake --build build/tsan -j"$jobs" --target plorix plorix_driver_tests plorix_pixels_tests &&
    run_ctest build/tsan -L 'driver|pixels'
}

# The layout first: it takes seconds and names every file that strays.
stage format scripts/format.sh --check
# The Windows builds first (64-bit and 32-bit): the release suite compares
# both with the Linux build (under Wine), and their unit tests run under Wine.
stage windows bash -c 'scripts/build-windows.sh -DPLORIX_WERROR=ON &&
  ctest --test-dir build/windows --output-on-failure -j'"$jobs"' &&
  ctest --test-dir build/windows-x86 --output-on-failure -j'"$jobs"
# RelWithDebInfo's optimisation without its debug information: -g never
# changes the code GCC makes, and leaving it out spares a quarter of the
# stage's compiling.
stage release build_and_test build/release -DPLORIX_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -DNDEBUG' -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O2 -DNDEBUG'
stage optimised build_and_test build/optimised -DCMAKE_BUILD_TYPE=Release -DPLORIX_BENCH=ON -DPLORIX_WERROR=ON
stage sanitize build_and_test build/sanitize -DPLORIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPLORIX_WERROR=ON
stage tsan tsan
# The fuzz harnesses: regression inputs first, then a short bounded run each.
stage fuzz scripts/fuzz.sh 40 build/fuzz -DPLORIX_WERROR=ON

echo
echo "==== summary"
passed=0 failed=0 skipped=0 stages_failed=0
for entry in "${stages[@]}"; do
  read -r name status seconds <<<"$entry"
  log=$logs/$name.log
  # ctest's own count where the stage ran ctest; a stage without one (the
  # fuzz harnesses) counts as one test.
  counts=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" |
    sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1 \2/' |
    awk '{f += $1; t += $2} END {print f + 0, t + 0}')
  read -r f t <<<"$counts"
  s=$(grep -c '\*\*\*Skipped' "$log")
  if ((t == 0)); then
    t=1 f=$((status != 0)) s=0
  elif ((status != 0 && f == 0)); then
    f=1  # ctest passed what it ran, but the stage failed around it
  fi
  verdict=passed
  ((status != 0)) && verdict=failed stages_failed=$((stages_failed + 1))
  printf '%-10s %-7s %5d s  (%d tests, %d failed, %d skipped)\n' "$name" "$verdict" "$seconds" "$t" "$f" "$s"
  passed=$((passed + t - f - s)) failed=$((failed + f)) skipped=$((skipped + s))
done
echo "$passed passed, $failed failed, $skipped skipped"
((stages_failed == 0))
