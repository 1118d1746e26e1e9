#!/usr/bin/env bash
# Installs what building and running need, builds plorix, and runs it.
#   scripts/run.sh                  flips the shipped sample photos (copied to out/demo)
#   scripts/run.sh ARGS...          runs plorix with your own arguments
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --run
"$root/scripts/build.sh" "$root/build/run" -DPLORIX_TESTS=OFF >/dev/null
exe="$root/build/run/plorix"
if (($#)); then
  exec "$exe" "$@"
fi
rm -rf "$root/out/demo"
mkdir -p "$root/out/demo"
cp "$root"/samples/*.jpg "$root/out/demo/"
cd "$root/out/demo"
"$exe" flip_horz '*.jpg'
echo "Outputs are in out/demo/ beside copies of the samples."
