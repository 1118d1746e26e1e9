#!/bin/sh
# Runs a Windows program under Wine for one architecture:
#   wine.sh win64|win32 PROGRAM [ARGS...]
# WINEPREFIX names the prefix as usual. The loader is chosen explicitly: with
# 32-bit Wine installed, Debian's "wine" starts the 32-bit loader for every
# program, and a kernel that runs no 32-bit code (some virtual machines)
# then fails even the 64-bit ones. Exits 77 (skipped, with the reason on
# standard error) when the loader for the architecture cannot run here.
arch=$1
shift
case $arch in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine ;;
  *) echo "wine.sh: win64 or win32, not '$arch'" >&2; exit 2 ;;
esac
# Wine from elsewhere than Debian's packages: its own "wine" decides.
[ -x "$loader" ] || loader=$(command -v wine) || { echo "SKIP: wine is not installed" >&2; exit 77; }
if ! "$loader" --version >/dev/null 2>&1; then
  if [ "$arch" = win32 ]; then
    echo "SKIP: 32-bit Wine cannot run on this machine (its kernel runs no 32-bit programs)" >&2
  else
    echo "SKIP: 64-bit Wine cannot run on this machine" >&2
  fi
  exit 77
fi
export WINEARCH=$arch WINELOADER="$loader"
export WINEDEBUG="${WINEDEBUG--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=}"
exec "$loader" "$@"
