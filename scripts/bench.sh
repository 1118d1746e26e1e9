#!/usr/bin/env bash
# Builds the release build with the benchmarks, makes the input photos and
# runs plorix side by side with the libjpeg-turbo floors and the installed
# peers. Results: bench/results/latest.md, latest.png, latest.json.
#   scripts/bench.sh [--install-peers] [--rounds N] [--micro] [run_bench.py options...]
# See `python3 bench/run_bench.py --help` for the options. Keep the machine
# otherwise idle while it runs: only ratios within one run are meaningful.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLORIX_BENCH_BUILD:-$root/build/bench}

if [[ ${1:-} == --install-peers ]]; then
  shift
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
    imagemagick graphicsmagick libvips-tools python3-pil python3-matplotlib
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLORIX_BENCH=ON -DPLORIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
"$build/bench/make_inputs" "$build/bench-inputs"

# Debian's interpreter has python3-matplotlib and python3-pil; any python3
# runs the driver itself (the chart then falls back to gnuplot or is skipped).
python=/usr/bin/python3
[[ -x $python ]] || python=python3
exec "$python" "$root/bench/run_bench.py" --build "$build" --inputs "$build/bench-inputs" "$@"
