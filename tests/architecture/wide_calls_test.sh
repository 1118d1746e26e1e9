#!/usr/bin/env bash
# Holds the Windows code to its rule for names: every service that takes or
# returns a file name, a folder or an environment value is the wide ("W")
# one, reached through the conversion in src/os/win32/wide_text. An "A"
# service reads UTF-8 as the ANSI code page, so a name that code page cannot
# spell silently loses what the call does. The generic names (CreateFile)
# mean the wide ones there, as the build defines UNICODE for them.
#
# Fails on, in src/os/win32/ (comments aside):
#  - any service whose name ends in the "A" of the ANSI form (CreateFileA),
#    but for the reads of the machine's identity below, whose text is ASCII;
#  - the C run-time's narrow services for names and the environment (fopen,
#    getenv, _stat, ...) and the narrow file streams, which take the ANSI
#    code page too.
#
#   tests/architecture/wide_calls_test.sh [SOURCE_DIR]
set -uo pipefail
source "$(dirname "$0")/../support/harness.sh"
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
folder=$src/src/os/win32

# The registry's machine GUID and the computer name: hexadecimal digits and
# a name that is only hashed, never a file name.
allowed=(RegOpenKeyExA RegQueryValueExA GetComputerNameA)

# The narrow C run-time services for names and the environment.
crt='getenv|getenv_s|_dupenv_s|putenv|_putenv|_putenv_s|setenv|unsetenv|fopen|fopen_s|freopen|freopen_s|_fsopen'
crt+='|open|_open|_sopen|_sopen_s|creat|_creat|stat|_stat|_stat32|_stat64|_stati64|_stat32i64|_stat64i32'
crt+='|access|_access|_access_s|mkdir|_mkdir|rmdir|_rmdir|unlink|_unlink|remove|rename|chdir|_chdir|getcwd|_getcwd'
crt+='|_getdcwd|_fullpath|_splitpath|_splitpath_s|_makepath|_findfirst|_findfirst32|_findfirst64|_findfirsti64'
crt+='|_findnext|_findnext32|_findnext64|_findnexti64|chmod|_chmod|_utime|_utime32|_utime64|utime|system|_popen'
crt+='|_spawnl|_spawnlp|_spawnv|_spawnvp|_execl|_execv|_execvp|_tempnam|_mktemp|_mktemp_s|tmpnam'

[[ -d $folder ]] || fatal "no folder $folder"
files=("$folder"/*.cpp "$folder"/*.h)
checked=0
for file in "${files[@]}"; do
  [[ -f $file ]] || continue
  checked=$((checked + 1))
  name=${file#"$src"/}
  # Line comments and string literals go first: prose may name a service.
  code=$(sed -E 's://.*$::; s/"([^"\\]|\\.)*"/""/g' "$file")
  while IFS=: read -r line word; do
    [[ -n $word ]] || continue
    ok=0
    for a in "${allowed[@]}"; do [[ $word == "$a" ]] && ok=1; done
    ((ok)) || fail "$name:$line calls $word, an ANSI service: use the wide one through wide_text"
  done < <(grep -noE '\b[A-Za-z_][A-Za-z0-9_]*[a-z0-9]A\b[[:space:]]*\(' <<<"$code" | sed -E 's/[[:space:]]*\($//')
  while IFS=: read -r line word; do
    [[ -n $word ]] || continue
    fail "$name:$line calls ${word//[[:space:]]/}, a narrow service of the C run-time that reads the ANSI code page"
  done < <(grep -noE "(^|[^A-Za-z0-9_.>])(::|std::)?($crt)[[:space:]]*\(" <<<"$code" |
             sed -E 's/^([0-9]+):[^A-Za-z_:]?/\1:/; s/[[:space:]]*\($//')
  while IFS=: read -r line word; do
    [[ -n $word ]] || continue
    fail "$name:$line uses $word, which opens a name in the ANSI code page"
  done < <(grep -noE '\b(std::)?(basic_)?[io]?fstream\b|\bstd::filesystem\b|\bWIN32_FIND_DATAA\b' <<<"$code")
done
((checked > 0)) || fatal "no sources in $folder"
((failures == 0)) && pass "every name, folder and environment value in src/os/win32 goes through the wide services ($checked files)"
summary
