#!/usr/bin/env bash
# Installs the Debian packages plorix needs, by level:
#   scripts/setup.sh --run    building and running only (scripts/run.sh)
#   scripts/setup.sh --test   everything the test command uses as well (scripts/test.sh);
#                             also the default without an argument
set -euo pipefail

level=${1:---test}
run_packages=(
  g++ cmake make            # compiler and build
  libjpeg62-turbo-dev       # libjpeg-turbo's headers and library: all JPEG decoding and encoding
  libturbojpeg0-dev         # TurboJPEG, the same libjpeg-turbo: lossless flips and turns (YesLossless)
)
test_packages=(
  libjpeg-turbo-progs       # djpeg/cjpeg/jpegtran: the independent reference in tests and the benchmark
  libgtest-dev              # unit and end-to-end tests
  libbenchmark-dev          # bench/ (also built by the test command to see its warnings)
  clang-16 libclang-rt-16-dev  # libFuzzer harnesses under fuzz/ (clang 14 lacks <source_location>)
  man-db                    # checks the manual page
  dpkg-dev file             # builds and inspects the Debian package
  parallel                  # the multi-host recipe's test (scripts/plorix-parallel-hosts.sh)
  strace                    # checks that replaced files are flushed before their rename
  clang-format              # the code's layout (.clang-format), checked by the test command
  libimage-exiftool-perl    # ExifTool: the independent check of kept metadata
)
case $level in
  --run) packages=("${run_packages[@]}") ;;
  --test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--run|--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
