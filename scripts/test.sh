#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole suite: the Windows build
# under Wine, the release build (RelWithDebInfo, which also compares the two
# builds side by side), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the driver and pixels tests under
# ThreadSanitizer, then a
# short bounded run of every fuzz harness.
# The Release build (-O3), the one users and packagers make, is built once
# too, with the benchmarks, so that warnings only its optimiser finds are
# seen; its tests run as well (about 45 s on 2 cores), since -O3 vectorises
# the pixel loops differently from -O2 and its bytes are the ones users get.
# Every build here treats warnings in plorix's own code as errors
# (PLORIX_WERROR); a user's build does not.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_ctest() {  # build folder, log name
  ctest --test-dir "$1" --output-on-failure -j"$(nproc)" 2>&1 | tee "$logs/$2.log"
}

# The Windows builds first (64-bit and 32-bit): the release suite compares
# both with the Linux build (under Wine), and their unit tests run under Wine.
scripts/build-windows.sh -DPLORIX_WERROR=ON
run_ctest build/windows windows
run_ctest build/windows-x86 windows-x86

scripts/build.sh build/release -DPLORIX_WERROR=ON
run_ctest build/release release

scripts/build.sh build/optimised -DCMAKE_BUILD_TYPE=Release -DPLORIX_BENCH=ON -DPLORIX_WERROR=ON
run_ctest build/optimised optimised

scripts/build.sh build/sanitize -DPLORIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPLORIX_WERROR=ON
run_ctest build/sanitize sanitize

# The threads under ThreadSanitizer: the driver tests, which run the real
# program with one and with several image threads, and the pixels tests,
# which read rows decoded a band ahead on a helper thread.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DPLORIX_TSAN=ON -DPLORIX_WERROR=ON >/dev/null
cmake --build build/tsan -j"$(nproc)" --target plorix plorix_driver_tests plorix_pixels_tests
ctest --test-dir build/tsan -L 'driver|pixels' --output-on-failure -j"$(nproc)" 2>&1 | tee "$logs/tsan.log"

# The fuzz harnesses: regression inputs first, then a short bounded run each.
scripts/fuzz.sh 40 build/fuzz -DPLORIX_WERROR=ON

total=0 failed=0 skipped=0
for log in "$logs"/*.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  s=$(grep -c '\*\*\*Skipped' "$log" || true)
  total=$((total + t)) failed=$((failed + f)) skipped=$((skipped + s))
done
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
