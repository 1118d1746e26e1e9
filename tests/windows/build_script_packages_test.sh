#!/usr/bin/env bash
# What scripts/build-windows.sh installs for the targets it is asked for: the
# 64-bit build alone (--x86-64-only) needs no package of the 32-bit target
# (its compiler, 32-bit Wine, which only the i386 architecture provides);
# both builds need both. Asked with --list-packages, which installs nothing.
#
#   tests/windows/build_script_packages_test.sh SOURCE_DIR
set -uo pipefail

src=${1:?usage: build_script_packages_test.sh SOURCE_DIR}
source "$(dirname "$0")/../support/harness.sh"

list() { "$src/scripts/build-windows.sh" "$@" --list-packages; }

for args in "--x86-64-only" "--list-packages --x86-64-only"; do
  # shellcheck disable=SC2086 # the words are the options
  only64=$("$src/scripts/build-windows.sh" $args --list-packages) || fatal "$args --list-packages failed"
  for needed in g++-mingw-w64-x86-64 wine wine64 nasm; do
    grep -qx "$needed" <<<"$only64" || fail "$args: $needed is not among the packages"
  done
  if grep -qE ':i386$|i686' <<<"$only64"; then
    fail "$args installs 32-bit packages: $(grep -E ':i386$|i686' <<<"$only64" | tr '\n' ' ')"
  else
    pass "$args: $(wc -l <<<"$only64") packages, none of the 32-bit target"
  fi
done

both=$(list) || fatal "--list-packages failed"
for needed in g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386; do
  grep -qx "$needed" <<<"$both" || fail "both targets: $needed is not among the packages"
done
pass "both targets: $(wc -l <<<"$both") packages, the 32-bit target's included"
summary
