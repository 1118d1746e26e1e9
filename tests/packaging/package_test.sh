#!/usr/bin/env bash
# Checks what a user installs: the README's install route builds the program
# only and needs no sudo where there is none, the manual page renders without a single groff
# warning, the bash completion offers the operation codes, and the Debian
# package built from the build tree holds the program, its manual and its
# completion, depends on the libjpeg-turbo runtime, and runs. Every archive
# (the Debian package and the tar.gz) carries LICENSE, the Debian package as
# its copyright file.
#
#   tests/packaging/package_test.sh BUILD_DIR [CPACK]
set -uo pipefail

build=$(cd "${1:?usage: package_test.sh BUILD_DIR [CPACK]}" && pwd)
cpack=${2:-cpack}
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source "$(dirname "$0")/../support/harness.sh"

require man dpkg-deb "$cpack"

# --- The install route of the README ------------------------------------------------
# A plain configure, as the README's install commands make it, builds the
# program only, even here where GoogleTest is installed.
if cmake -S "$src" -B "$tmp/plain" >"$tmp/plain.log" 2>&1; then
  if [[ -e $tmp/plain/tests ]] || ! grep -q '^PLORIX_TESTS:STRING=OFF$' "$tmp/plain/CMakeCache.txt"; then
    fail "a plain configure would build the tests"
  else
    pass "a plain configure builds the program only"
  fi
else
  fail "a plain configure failed:"; cat "$tmp/plain.log"
fi
rm -rf "$tmp/plain"
# Its commands run as root on a Debian without sudo as well as for a user.
if grep -nE '^\s*(\$ )?sudo ' "$src/README.md"; then
  fail "the README has commands that need sudo, which a root without sudo lacks"
fi
version=$(sed -n 's/^project(plorix VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
grep -qF "\$(command -v sudo) apt install ./build/release/plorix_${version}_amd64.deb" "$src/README.md" ||
  fail "the README's install line does not name plorix_${version}_amd64.deb the sudo-optional way"

# --- Manual page --------------------------------------------------------------
# A fixed locale, so that a missing one on the machine cannot pass for a warning.
# --warnings alone asks groff for its default set; =w asks for every warning it knows.
for warnings in --warnings --warnings=w; do
  if LC_ALL=C.UTF-8 MANWIDTH=80 man "$warnings" -l "$src/docs/plorix.1" >"$tmp/man.txt" 2>"$tmp/man.err" &&
     [[ ! -s $tmp/man.err ]]; then
    pass "manual page renders without warnings (man $warnings)"
  else
    fail "man $warnings reports:"; cat "$tmp/man.err"
  fi
done
for section in NAME SYNOPSIS DESCRIPTION OPERATIONS "OUTPUT NAMING" FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -q "^$section\$" "$tmp/man.txt" || fail "manual page lacks the section $section"
done
for word in to_BMP flip_horz flip_vert div_2 div_4 div_8 div_16 rot_90 rot_180 rot_270 upright \
            plorix.ini ABOUT HELP_COMMAND_LINE OPERATION_LAST JPG SAVE CompressionQuality \
            YesAddOperToFileName YesOverwrite .local/bin; do
  grep -q -- "$word" "$tmp/man.txt" || fail "manual page never mentions $word"
done
((failures == 0)) && pass "manual page has its sections, codes and settings"

# --- Bash completion ------------------------------------------------------------
complete_words() {  # complete_words WORD... : the completions for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           _plorix; printf "%s\n" "${COMPREPLY[@]}"' _ "$src/completion/plorix.bash" "$@"
}
codes=$(complete_words plorix "" | tr '\n' ' ')
if [[ $codes == "to_BMP flip_horz flip_vert div_2 div_4 div_8 div_16 rot_90 rot_180 rot_270 upright fit_ " ]]; then
  pass "completion offers the operation codes"
else
  fail "completion of the first word gives: $codes"
fi
[[ $(complete_words plorix ROT_1) == rot_180 ]] || fail "completion of ROT_1 is not rot_180"
dashes=$(complete_words plorix --h | tr '\n' ' ')
[[ $dashes == "--help " ]] || fail "completion of --h gives: $dashes"
mkdir -p "$tmp/files/album"
touch "$tmp/files/a.jpg" "$tmp/files/b.JPEG" "$tmp/files/c.png"
files=$(cd "$tmp/files" && complete_words plorix rot_90 "" | sort | tr '\n' ' ')
[[ $files == "a.jpg album/ b.JPEG " ]] || fail "completion of the mask gives: $files"
qualities=$(complete_words plorix rot_90 a.jpg 10 | tr '\n' ' ')
[[ $qualities == "10 100 " ]] || fail "completion of the quality 10 gives: $qualities"
for bad in 0 101; do
  out_of_range=$(complete_words plorix rot_90 a.jpg $bad)
  [[ -z $out_of_range ]] || fail "completion offers qualities outside 5..100 for $bad: $out_of_range"
done

# --- Debian package ------------------------------------------------------------------
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
  fail "cpack -G DEB failed:"; cat "$tmp/cpack.log"
  summary
  exit 1
fi
debs=("$tmp"/pkg/plorix_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  fail "cpack made no single plorix_*.deb:"; ls -l "$tmp/pkg"
  summary
  exit 1
fi
deb=${debs[0]}
pass "cpack built $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $1, $NF}' >"$tmp/contents"
expect_entry() {  # expect_entry MODE_PATTERN PATH...: one of the paths is there with that mode
  local mode=$1 path
  shift
  for path in "$@"; do
    grep -qE "^$mode \\./${path#/}\$" "$tmp/contents" && return 0
  done
  fail "package lacks $* (mode $mode); it holds:"; cat "$tmp/contents"
}
expect_entry '-rwxr-xr-x' /usr/bin/plorix
expect_entry '-rw-r--r--' /usr/share/man/man1/plorix.1.gz /usr/share/man/man1/plorix.1
expect_entry '-rw-r--r--' /usr/share/bash-completion/completions/plorix
expect_entry '-rw-r--r--' /usr/share/doc/plorix/copyright
if grep -vE ' \./(usr/?|usr/(bin|share)/.*)$' "$tmp/contents" | grep -q .; then
  fail "package installs outside /usr/bin and /usr/share:"; grep -vE ' \./(usr/?|usr/(bin|share)/.*)$' "$tmp/contents"
fi
grep -q 'plorix\.ini' "$tmp/contents" && fail "package ships a settings file; the program makes its own"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == plorix ]] || fail "Package is '$(field Package)'"
[[ $(field Section) == graphics ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "plorix project <plorix@example.org>" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ -n $(field Description) ]] || fail "Description is empty"
[[ $(field Recommends) == *bash-completion* ]] || fail "Recommends is '$(field Recommends)', not bash-completion"
[[ -z $(field Homepage) ]] || fail "Homepage '$(field Homepage)' names no page of the project"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ -n $version && $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the project's '$version'"
depends=$(field Depends)
[[ $depends == *"libjpeg62-turbo"* ]] || fail "Depends does not name libjpeg62-turbo: $depends"
dpkg-deb -I "$deb" postrm 2>/dev/null | grep -q 'plorix\.ini' ||
  fail "no postrm takes along the plorix.ini that a run as root leaves beside /usr/bin/plorix"
pass "control fields: $(field Package) $(field Version), Depends: $depends"

# The packaged files themselves: the manual is the source page, the program runs.
dpkg-deb -x "$deb" "$tmp/root"
man_file=$(ls "$tmp"/root/usr/share/man/man1/plorix.1* 2>/dev/null | head -n 1)
if [[ $man_file == *.gz ]]; then
  gzip -dc "$man_file" | cmp -s - "$src/docs/plorix.1" || fail "packaged manual page differs from docs/plorix.1"
else
  cmp -s "$man_file" "$src/docs/plorix.1" || fail "packaged manual page differs from docs/plorix.1"
fi
cmp -s "$tmp/root/usr/share/bash-completion/completions/plorix" "$src/completion/plorix.bash" ||
  fail "packaged completion differs from completion/plorix.bash"
if cmp -s "$tmp/root/usr/share/doc/plorix/copyright" "$src/LICENSE"; then
  pass "the package's copyright file is LICENSE"
else
  fail "the package's /usr/share/doc/plorix/copyright differs from LICENSE"
fi
if command -v objdump >/dev/null && objdump -p "$tmp/root/usr/bin/plorix" | grep -q 'NEEDED.*libjpeg\.so\.62'; then
  pass "the program links libjpeg.so.62, which libjpeg62-turbo provides"
fi
# Every shared library the program needs comes from a package Depends names
# (the C++ runtime only when it is not linked into the program). A sanitizer
# build's runtimes are that build's own, never a package's.
if command -v objdump >/dev/null; then
  missing=0
  for lib in $(objdump -p "$tmp/root/usr/bin/plorix" | awk '/NEEDED/ {print $2}'); do
    case $lib in
      libjpeg.so.62) want=libjpeg62-turbo ;;
      libturbojpeg.so.0) want=libturbojpeg0 ;;
      libstdc++.so.6) want=libstdc++6 ;;
      libgcc_s.so.1) want=libgcc-s1 ;;
      libc.so.6 | libm.so.6 | ld-linux*) want=libc6 ;;
      libasan.so.* | libubsan.so.* | libtsan.so.*) continue ;;
      *) fail "the program needs $lib, which no Depends entry is known to provide"; missing=1; continue ;;
    esac
    if [[ $depends != *"$want"* ]]; then
      fail "the program needs $lib but Depends does not name $want: $depends"
      missing=1
    fi
  done
  [[ $missing -eq 1 ]] || pass "every library the program needs is in Depends"
fi
help=$("$tmp/root/usr/bin/plorix" </dev/null)
status=$?
if [[ $status -eq 0 && $help == *"Command-line :"* ]]; then
  pass "the packaged program runs and shows its help screen"
else
  fail "the packaged program gave status $status and: $help"
fi

# --- Archive -----------------------------------------------------------------------
if "$cpack" -G TGZ --config "$build/CPackConfig.cmake" -B "$tmp/tgz" >"$tmp/cpack-tgz.log" 2>&1; then
  archives=("$tmp"/tgz/plorix-*.tar.gz)
  if [[ ${#archives[@]} -eq 1 && -f ${archives[0]} ]]; then
    copyright=$(tar -tzf "${archives[0]}" | grep -E '^[^/]+/(usr/)?share/doc/plorix/copyright$')
    if [[ -n $copyright ]] && tar -xzOf "${archives[0]}" "$copyright" | cmp -s - "$src/LICENSE"; then
      pass "$(basename "${archives[0]}") carries LICENSE as $copyright"
    else
      fail "$(basename "${archives[0]}") lacks LICENSE as share/doc/plorix/copyright:"; tar -tzf "${archives[0]}"
    fi
  else
    fail "cpack made no single plorix-*.tar.gz:"; ls -l "$tmp/tgz"
  fi
else
  fail "cpack -G TGZ failed:"; cat "$tmp/cpack-tgz.log"
fi

summary
