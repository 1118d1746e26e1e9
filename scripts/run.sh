#!/usr/bin/env bash
# Installs what building and running need, builds plorix, and runs it.
#   scripts/run.sh                  flips the shipped sample photos (copied to out/demo)
#   scripts/run.sh ARGS...          runs plorix with your own arguments, in the current folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "run.sh: $*" >&2; }

step "installing what building needs (g++, cmake, make, libjpeg-turbo), where missing"
"$root/scripts/setup.sh" --run
step "configuring and building plorix in build/run (about a minute the first time)"
cmake -S "$root" -B "$root/build/run" -DCMAKE_BUILD_TYPE=Release -DPLORIX_TESTS=OFF >/dev/null
cmake --build "$root/build/run" -j"$(nproc)" >/dev/null
exe="$root/build/run/plorix"

if (($#)); then
  step "running: $exe $*"
  exec "$exe" "$@"
fi

step "converting: copies of the sample photos in out/demo, each flipped left to right"
rm -rf "$root/out/demo"
mkdir -p "$root/out/demo"
cp "$root"/samples/*.jpg "$root/out/demo/"
cd "$root/out/demo"
"$exe" flip_horz '*.jpg'
cat >&2 <<MSG
run.sh: done. The outputs (name~FLIP_HORZ.jpg) are in $root/out/demo, beside the copies.
run.sh: the program is $exe; its settings file is $root/build/run/plorix.ini.
run.sh: on your own photos: scripts/run.sh rot_90 '/path/to/photos/*.jpg' 85
MSG
