#!/usr/bin/env bash
# Checks a Windows ZIP made by cpack: it holds exactly plorix.exe for the
# architecture its name says, README.txt (the text for Windows users, every
# line ending in CR LF) and LICENSE.txt, at its top level: unpacked into a
# folder, the program stands in that folder itself.
#
#   check_package.sh ZIP SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/../support/harness.sh"
zip=$(realpath "$1")
source_dir=$(realpath "$2")
name=$(basename "$zip" .zip)
case $name in
  *-win64) machine=8664 ;;
  *-win32) machine=014c ;;
  *) fatal "$zip is named for no Windows architecture" ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")

entries=$(cd "$work" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[[ $entries == "LICENSE.txt README.txt plorix.exe " ]] || fatal "$zip: holds $entries"
dir=$work
pe_at=$(od -An -tu4 -j60 -N4 "$dir/plorix.exe" | tr -d ' ')
[[ $(od -An -tx2 -j$((pe_at + 4)) -N2 "$dir/plorix.exe" | tr -d ' ') == "$machine" ]] ||
  fatal "$zip: plorix.exe is not built for $name"
for text in README.txt LICENSE.txt; do
  ! LC_ALL=C grep -q $'[^\r]$' "$dir/$text" && ! LC_ALL=C grep -q $'^$' "$dir/$text" ||
    fatal "$zip: $text has a line that does not end in CR LF"
  [[ $(tail -c2 "$dir/$text" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fatal "$zip: $text does not end in CR LF"
done
cmp -s <(tr -d '\r' <"$dir/README.txt") "$source_dir/docs/windows.md" || fatal "$zip: README.txt is not docs/windows.md"
cmp -s <(tr -d '\r' <"$dir/LICENSE.txt") "$source_dir/LICENSE" || fatal "$zip: LICENSE.txt is not LICENSE"
pass "$zip"
summary
