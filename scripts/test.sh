#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole suite: the release build,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh build/release
ctest --test-dir build/release --output-on-failure -j"$(nproc)"

scripts/build.sh build/sanitize -DPLORIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build/sanitize --output-on-failure -j"$(nproc)"

# The fuzz harnesses: regression inputs first, then a short bounded run each.
scripts/fuzz.sh 40
