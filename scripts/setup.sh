#!/usr/bin/env bash
# Installs what building, running and testing plorix needs (Debian packages).
set -euo pipefail

packages=(
  cmake g++ make            # build
  libjpeg62-turbo-dev       # JPEG decoding and encoding
  libjpeg-turbo-progs       # djpeg/cjpeg: the independent reference in tests
  libgtest-dev              # unit and end-to-end tests
  libbenchmark-dev          # bench/
  clang-16 libclang-rt-16-dev  # libFuzzer harnesses under fuzz/ (clang 14 lacks <source_location>)
  man-db                    # checks the manual page
  dpkg-dev file             # builds and inspects the Debian package
)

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
