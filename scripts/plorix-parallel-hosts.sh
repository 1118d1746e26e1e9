#!/usr/bin/env bash
# Runs plorix over every folder of a photo tree, spread over several machines
# with GNU parallel over ssh: one plorix per folder, one job at a time per
# host, each job using all of its host's cores through plorix's own threads.
#
#   scripts/plorix-parallel-hosts.sh [--hosts FILE] [--plorix PATH] ROOT OPERATION MASK [QUALITY]
#
#   --hosts FILE   the machines, one ssh login per line ([user@]host, or ":" for
#                  this machine); default: this machine only
#   --plorix PATH  the executable on every host; a leading "~/" is the home
#                  folder there (default: ~/.local/bin/plorix)
#
# Every folder under ROOT (ROOT included) becomes one job: PATH OPERATION
# 'FOLDER/MASK' [QUALITY]. ROOT must be at the same absolute path on every
# host (a shared file system). Each host needs its own copy of the executable:
# the settings file plorix.ini lives beside it, so a copy per host gives each
# host its own settings and its own record of the last run. Each job's lines
# come together, after a line "== FOLDER"; the exit status is the number
# of folders whose run failed (capped at 101 by GNU parallel), 0 when all
# succeeded. More options for GNU parallel (--joblog FILE, --eta...) can go in
# the PARALLEL environment variable.
set -euo pipefail

usage() {
  sed -n '6,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

hosts=
plorix='~/.local/bin/plorix'
while (($#)); do
  case $1 in
    --hosts) hosts=${2:?--hosts needs a file}; shift 2 ;;
    --plorix) plorix=${2:?--plorix needs a path}; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# == 3 || $# == 4)) || usage
root=$1 operation=$2 mask=$3 quality=${4:-}
[[ -d $root ]] || { echo "plorix-parallel-hosts: no folder $root" >&2; exit 2; }
command -v parallel >/dev/null || { echo "plorix-parallel-hosts: install GNU parallel (apt-get install parallel)" >&2; exit 2; }
root=$(cd "$root" && pwd)

# The command each job runs on its host, quoted for the remote shell; GNU
# parallel puts the quoted folder where {} stands.
if [[ $plorix == '~/'* ]]; then
  exe="~/$(printf '%q' "${plorix#'~/'}")"
else
  exe=$(printf '%q' "$plorix")
fi
# The folder is printed first, on a line of its own: plorix's lines name files
# only, and its CR LF endings would garble GNU parallel's --tag.
job="printf '== %s\\n' {}; $exe $(printf '%q' "$operation") {}/$(printf '%q' "$mask")"
[[ -n $quality ]] && job+=" $(printf '%q' "$quality")"

where=(--sshlogin :)
[[ -n $hosts ]] && where=(--sshloginfile "$hosts")

# -j1: one plorix per host at a time, so no two runs share a settings file
# and each has all the host's cores for its own threads.
find "$root" -type d -print0 |
  parallel --null -j1 "${where[@]}" --group "$job"
