#!/usr/bin/env bash
# The Linux build and the Windows build (under Wine) side by side: one table of
# runs, each made by both programs on the same inputs in folders of their own,
# compared on console bytes, exit status, the files left in the folder (names
# and bytes) and the settings file. The 64-bit and the 32-bit program are
# each compared in a run of their own.
#
#   compare_builds.sh LINUX_PLORIX WINDOWS_PLORIX_EXE SOURCE_DIR [WINE_PREFIX]
#
# PLORIX_COMPARE_KEEP=1 keeps the folders of the runs (in /tmp) for a look.
# Exits 77 (skipped) when the Windows build or Wine is missing, or when Wine
# for the program's architecture cannot run here. The Linux side runs with
# LC_ALL=C, so both print code page 866 bytes. What legitimately differs is
# taken out before comparing: the module name in the error report (plorix
# against plorix.exe) and the times recorded as Start and Finish, which come
# from two clocks and two sets of regional conventions.
#
# The main table runs with Wine's ANSI code page 1252 (a Western Windows);
# the names outside ASCII at the end run with 1252 and with 1251 (a Russian
# Windows). Where the two builds differ by design the case says so:
# - console and settings texts are in the ANSI code page on Windows: its
#   console lines are WinToDos of the name spelled in that code page ("?" for
#   each character it lacks), and its settings file holds the mask so
#   spelled, where the Linux build writes the code page 1251 spelling to the
#   console and keeps UTF-8 in the file. With 1251 the console bytes are the
#   same on both;
# - the 32-bit program has 2 GB of address space: a photo whose frame does
#   not fit gives the report the Linux build gives in an address space of
#   that size (ulimit -v), and leaves every file as it was.
set -uo pipefail

linux_exe=$(realpath "$1")
windows_exe=${2:-}
source_dir=$(realpath "$3")
prefix=${4:-${WINEPREFIX:-$HOME/.wine}}
mkdir -p "$prefix"
export WINEPREFIX=$(realpath "$prefix")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
runner=$source_dir/tests/windows/wine.sh

if [[ -z $windows_exe || ! -f $windows_exe ]]; then
  echo "SKIP: no Windows build (run scripts/build-windows.sh first)"
  exit 77
fi
if ! command -v wineserver >/dev/null; then
  echo "SKIP: wine is not installed (scripts/build-windows.sh installs it)"
  exit 77
fi
windows_exe=$(realpath "$windows_exe")
# The program's architecture, from its PE header: 014c is i386.
pe_at=$(od -An -tu4 -j60 -N4 "$windows_exe" | tr -d ' ')
if [[ $(od -An -tx2 -j$((pe_at + 4)) -N2 "$windows_exe" | tr -d ' ') == 014c ]]; then
  arch=win32 bits=32
else
  arch=win64 bits=64
fi
"$runner" "$arch" --version >/dev/null 2>"$prefix.why" || {
  status=$?
  cat "$prefix.why"; rm -f "$prefix.why"
  ((status == 77)) && exit 77
  echo "FAIL: Wine ($arch) does not start"; exit 1
}
rm -f "$prefix.why"
# Wine takes its ANSI code page from the locale it starts in: C.UTF-8 gives
# 1252, ru_RU.UTF-8 gives 1251 (compiled here into a folder of our own, so
# the machine's locales stay as they are).
locales=$WINEPREFIX-locales
wine_cp=1252
windows_program() {  # runs the Windows program or tool under Wine with the code page chosen
  if [[ $wine_cp == 1251 ]]; then
    LOCPATH=$locales LC_ALL=ru_RU.UTF-8 "$runner" "$arch" "$@"
  else
    LC_ALL=C.UTF-8 "$runner" "$arch" "$@"
  fi
}
for tool in cjpeg djpeg; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/plorix-compare-XXXXXX)
trap 'wineserver -k >/dev/null 2>&1; [[ -n ${PLORIX_COMPARE_KEEP:-} ]] || rm -rf "$work"' EXIT
# One Wine server for the whole table instead of one per run.
wineserver -p 60 >/dev/null 2>&1 || true

# ---- inputs -------------------------------------------------------------------
fixtures=$work/fixtures
mkdir -p "$fixtures"
ppm() {  # width height seed: a small colour picture
  local w=$1 h=$2 s=$3
  {
    printf 'P6\n%d %d\n255\n' "$w" "$h"
    awk -v w="$w" -v h="$h" -v s="$s" 'BEGIN {
      for (y = 0; y < h; y++) for (x = 0; x < w; x++)
        printf "%c%c%c", (x * 37 + s * 11) % 256, (y * 53 + x * 3) % 256, (x * y + s * 7) % 256 }'
  } | LC_ALL=C cat
}
LC_ALL=C ppm 1 1 1 | cjpeg -quality 90 >"$fixtures/one_pixel.jpg"
LC_ALL=C ppm 15 9 2 | cjpeg -quality 80 >"$fixtures/small.jpg"
LC_ALL=C ppm 37 23 3 | cjpeg -quality 75 -progressive >"$fixtures/odd_progressive.jpg"
LC_ALL=C ppm 40 24 4 | cjpeg -quality 95 -sample 1x1 -restart 1 >"$fixtures/restart_444.jpg"
LC_ALL=C ppm 33 17 5 | cjpeg -grayscale -quality 60 >"$fixtures/small_gray.jpg"
LC_ALL=C ppm 32 32 6 | cjpeg -arithmetic >"$fixtures/arithmetic.jpg"
cp "$source_dir"/tests/windows/fixtures/cmyk.jpg "$source_dir"/tests/windows/fixtures/ycck.jpg "$fixtures/"
head -c 9000 "$source_dir/samples/landscape.jpg" >"$fixtures/truncated.jpg"
printf 'not a picture\n' >"$fixtures/not_a_jpeg.jpg"

# Input sets: each a function that fills the folder given.
set_samples() { cp "$source_dir"/samples/*.jpg "$1/"; }
set_mixed() {
  cp "$source_dir"/samples/gray.jpg "$source_dir"/samples/progressive.jpg "$1/"
  cp "$fixtures"/{one_pixel,small,odd_progressive,restart_444,small_gray,arithmetic,cmyk,ycck}.jpg "$1/"
  cp "$source_dir/samples/portrait.jpg" "$1/Upper.JPG"
  : >"$1/empty.jpg"        # empty files are not listed
  mkdir "$1/folder.jpg"    # nor are folders
  cp "$fixtures/small.jpg" "$1/.hidden.jpg"
}
set_truncated() { cp "$fixtures/small.jpg" "$1/a.jpg"; cp "$fixtures/truncated.jpg" "$1/b.jpg"; }
set_not_jpeg() {
  cp "$fixtures/small.jpg" "$1/a.jpg"
  cp "$fixtures/not_a_jpeg.jpg" "$1/b.jpg"
  cp "$fixtures/small.jpg" "$1/c.jpg"
}
set_subfolder() { mkdir "$1/sub"; cp "$fixtures"/{small,cmyk}.jpg "$1/sub/"; }
set_none() { :; }

# ---- starting settings files ------------------------------------------------------
# Each writes the file named by $ini_file; a table entry is a command line
# such as "ini_quality 4", run with eval.
ini_missing() { :; }
ini_empty() { : >"$ini_file"; }
ini_quality() { printf '[JPG]\r\nCompressionQuality=%s\r\n' "$1" >"$ini_file"; }
ini_flags() { printf '[SAVE]\r\nYesAddOperToFileName=%s\r\nYesOverwrite=%s\r\n' "$1" "$2" >"$ini_file"; }
ini_record() {
  printf '[OPERATION_LAST]\r\nStart=1/2/07\r\nFinish=1/2/07\r\nOperation=DIV_2\r\nMask=x\r\n' >"$ini_file"
}
ini_untidy() {
  printf '; my notes\n[jpg]\n  compressionquality = 4 \nExtra=kept\n\n[Mine]\r\na=b\r\n[JPG]\r\nCompressionQuality=99\r\n' >"$ini_file"
}
ini_user() {
  printf '[ABOUT]\r\nEXE=other.exe\r\nMyKey = my value \r\n[HELP_COMMAND_LINE]\r\nto_BMP=edited\r\n[MINE]\n  odd line without equals\n;comment=x\n\n[JPG]\r\nCompressionQuality=$50\r\n' >"$ini_file"
}
ini_no_final_eol() { printf '[SAVE]\nYesOverwrite=2' >"$ini_file"; }
ini_lone_cr() { printf '[SAVE]\r\nYesOverwrite= 1 \r' >"$ini_file"; }
ini_quoted() {
  printf 'orphan=1\r\n[ jpg ]\r\nCompressionQuality="85"\r\n[save]\r\nyesaddopertofilename='"'"'0'"'"'\r\n' >"$ini_file"
}
ini_tidy() {  # what a first run leaves, made by the Linux build
  local d=$work/tidy
  mkdir -p "$d" && cp "$linux_exe" "$d/plorix" && (cd "$d" && LC_ALL=C ./plorix >/dev/null 2>&1)
  cp "$d/plorix.ini" "$ini_file"
}

# ---- one run by both programs -----------------------------------------------------
runs=0 failures=0
# Set for a case where the builds differ by design (see the top):
expected_console=""  # the Windows console bytes expected, when not the Linux build's
ini_cp=""            # the code page the Windows settings file spells the Linux one's UTF-8 in
linux_address_space=""  # the Linux side's address-space limit in KiB (ulimit -v); "": none

spell() {  # CODE_PAGE: UTF-8 text in, that code page out, "?" for each character it lacks
  perl -MEncode -e 'binmode STDIN; binmode STDOUT; local $/; my $t = decode("UTF-8", <STDIN>);
                    print encode("cp" . $ARGV[0], $t, sub { "?" })' "$1"
}
win_to_dos() { LC_ALL=C tr '\300-\357\360-\377' '\200-\257\340-\357'; }
console_of() {  # CODE_PAGE LINE...: the console bytes the lines give in that code page
  local cp=$1
  shift
  printf '%s\r\n' "$@" | spell "$cp" | win_to_dos
}
normalise_ini() {  # settings file with its recorded times masked
  [[ -f $1 ]] || { echo "<no settings file>"; return; }
  sed -E 's/^(Start|Finish)=.+$/\1=<time>/' "$1" | od -An -c
}
listing() {  # every entry below the folder (with a file's modification time where times are kept)
  local format='%y %p\n'
  [[ -n $compare_times ]] && format='%y %p %TY%Tm%Td%TH%TM%TS\n'
  # A folder's time is the moment of its last new entry: that of each run.
  (cd "$1" && find . -mindepth 1 ! -name plorix ! -name plorix.exe ! -name plorix.ini \
     \( -type d -printf '%y %p\n' -o -printf "$format" \) |
     sed -E 's/\.[0-9]+$//' | LC_ALL=C sort)
}
compare_times=""
compare_side() {  # label, linux folder, windows folder
  local what=$1 l=$2 w=$3 ok=1 console=$2/.out
  [[ -n $expected_console ]] && console=$expected_console
  if ! cmp -s "$console" "$w/.out"; then
    echo "  console bytes differ"; diff <(od -An -c "$console") <(od -An -c "$w/.out") | head -20; ok=0
  fi
  # With 1251 the Linux build's console is the expected one as well.
  if [[ -n $expected_console && $wine_cp == 1251 ]] && ! cmp -s "$l/.out" "$expected_console"; then
    echo "  the Linux console differs from the expected"; diff <(od -An -c "$console") <(od -An -c "$l/.out") | head -20; ok=0
  fi
  # The lines for people on standard error: the same lines in the same
  # order. Windows ends them in CR LF and spells names in its ANSI code page;
  # Wine adds messages of its own, which are not plorix's lines. Where the
  # settings file is, after a help screen, is each system's own path.
  if [[ -f $l/.err || -f $w/.err ]] && [[ -z $linux_address_space ]]; then
    local lerr werr
    lerr=$(grep -a '^plorix: ' "$l/.err" 2>/dev/null | grep -av '^plorix: the settings file is ' |
      spell "${ini_cp:-$wine_cp}")
    werr=$(grep -a '^plorix: ' "$w/.err" 2>/dev/null | grep -av '^plorix: the settings file is ' | tr -d '\r')
    if [[ $lerr != "$werr" ]]; then
      echo "  standard error differs:"; diff <(printf '%s\n' "$lerr") <(printf '%s\n' "$werr") | head -20; ok=0
    fi
  fi
  if [[ $(cat "$l/.status") != $(cat "$w/.status") ]]; then
    echo "  exit status: linux $(cat "$l/.status"), windows $(cat "$w/.status")"; ok=0
  fi
  if ! diff <(listing "$l/run") <(listing "$w/run") >/dev/null; then
    echo "  files differ:"; diff <(listing "$l/run") <(listing "$w/run") | head -20; ok=0
  else
    local kind name
    while read -r kind name; do
      [[ $kind == f ]] || continue
      [[ -n $compare_times ]] && name=${name% *}
      cmp -s "$l/run/$name" "$w/run/$name" || { echo "  bytes differ: $name"; ok=0; }
    done < <(listing "$l/run")
  fi
  local ini=$l/plorix.ini
  if [[ -n $ini_cp && -f $ini ]]; then
    # Only the mask: the program's own texts (the help lines) are code page
    # 1251 bytes in both files.
    perl -MEncode -pe 'BEGIN { $cp = shift } $_ = encode("cp$cp", decode("UTF-8", $_), sub { "?" }) if /^Mask=/' \
      "$ini_cp" <"$ini" >"$l/plorix.ini.cp$ini_cp"
    ini=$l/plorix.ini.cp$ini_cp
  fi
  if ! diff <(normalise_ini "$ini") <(normalise_ini "$w/plorix.ini") >/dev/null; then
    echo "  settings files differ:"; diff <(normalise_ini "$ini") <(normalise_ini "$w/plorix.ini") | head -20; ok=0
  fi
  if ((!ok)); then
    # What Wine or the program said, for a failure that shows nothing else
    # (a program that never started leaves no console and no settings).
    [[ -s $w/.err ]] && { echo "  windows standard error (last lines):"; tail -n 5 "$w/.err" | sed 's/^/    /'; }
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# case NAME INI_MAKER INPUT_SET REPEAT -- ARGS...   (INI_MAKER may carry arguments: "ini_quality 4")
case_() {
  local name=$1 ini=$2 inputs=$3 repeat=$4
  shift 5
  runs=$((runs + 1))
  local l=$work/case$runs/linux w=$work/case$runs/windows side
  for side in "$l" "$w"; do
    mkdir -p "$side/run"
    ini_file=$side/plorix.ini
    eval "$ini"
    "$inputs" "$side/run"
  done
  cp "$linux_exe" "$l/plorix"
  cp "$windows_exe" "$w/plorix.exe"
  local i
  for ((i = 0; i < repeat; i++)); do
    (cd "$l/run" && { [[ -z $linux_address_space ]] || ulimit -v "$linux_address_space"; } &&
       LC_ALL=C ../plorix "$@" >"$l/.out" 2>>"$l/.err"; echo $? >"$l/.status")
    (cd "$w/run" && windows_program ../plorix.exe "$@" 2>>"$w/.err" |
       sed 's/ in module plorix\.exe at / in module plorix at /' >"$w/.out"
     echo "${PIPESTATUS[0]}" >"$w/.status")
  done
  compare_side "$name" "$l" "$w"
}

# ---- the table ----------------------------------------------------------------
# Every starting settings file, with no arguments (help screen, record emptied).
for ini in ini_missing ini_empty "ini_quality 4" "ini_quality 101" "ini_quality -5" "ini_quality abc" \
           "ini_quality ''" "ini_quality 5" "ini_quality 100" "ini_quality 0x50" "ini_quality '\$50'" \
           "ini_quality ' 85 '" "ini_flags 1 0" "ini_flags yes 2" "ini_flags 0 yes" "ini_flags -1 '\$1'" \
           "ini_flags '' ''" ini_record ini_untidy ini_user ini_no_final_eol ini_lone_cr ini_quoted ini_tidy; do
  name="no arguments, settings: $ini"
  runs=$((runs + 1))
  l=$work/case$runs/linux w=$work/case$runs/windows
  for side in "$l" "$w"; do mkdir -p "$side/run"; ini_file=$side/plorix.ini; eval "$ini"; done
  cp "$linux_exe" "$l/plorix"; cp "$windows_exe" "$w/plorix.exe"
  (cd "$l/run" && LC_ALL=C ../plorix >"$l/.out" 2>/dev/null; echo $? >"$l/.status")
  (cd "$w/run" && windows_program ../plorix.exe >"$w/.out" 2>/dev/null; echo $? >"$w/.status")
  compare_side "$name" "$l" "$w"
  # The settings file byte for byte, times and all (a run without arguments records none).
  if ! cmp -s "$l/plorix.ini" "$w/plorix.ini" && [[ -f $l/plorix.ini || -f $w/plorix.ini ]]; then
    echo "FAIL: $name: settings files are not byte-identical"; failures=$((failures + 1))
  fi
done

# Every operation over the mixed set (colour, gray, progressive, CMYK, YCCK,
# arithmetic, tiny, upper-case extension, hidden, empty, folder).
for op in to_BMP flip_horz flip_vert div_2 div_4 div_8 div_16 rot_90 rot_180 rot_270 upright; do
  case_ "$op over the mixed set" ini_missing set_mixed 1 -- "$op" "*.jpg"
done
# Qualities, from the argument and from the settings file.
for q in 5 37 70 100 4 abc '$55'; do
  case_ "flip_horz at quality $q" ini_missing set_samples 1 -- flip_horz "*.jpg" "$q"
done
case_ "rot_90 at quality 5" ini_missing set_samples 1 -- rot_90 "*.jpg" 5
case_ "div_2 at quality 100 from the settings" "ini_quality 100" set_samples 1 -- div_2 "*.jpg"
# Masks.
case_ "mask in capitals" ini_missing set_mixed 1 -- rot_180 "*.JPG"
case_ "mask with ?" ini_missing set_mixed 1 -- flip_vert "small?*.jpg"
case_ "mask without wildcards" ini_missing set_mixed 1 -- div_2 "SMALL.jpg"
case_ "mask with a folder part" ini_missing set_subfolder 1 -- rot_270 "sub/*.jpg"
case_ "mask in quotes" ini_missing set_samples 1 -- to_bmp "'*.jpg'"
case_ "mask matching nothing" ini_missing set_samples 1 -- rot_90 "*.png"
case_ "missing folder" ini_missing set_none 1 -- rot_90 "nowhere/*.jpg"
# Help screens with a request recorded.
case_ "unknown operation" ini_missing set_samples 1 -- xyz "*.jpg"
case_ "empty mask" ini_missing set_samples 1 -- rot_90 " '\" ' "
# Naming: two runs (outputs of the first become sources of the second), overwrite.
case_ "two runs, free names" ini_missing set_samples 2 -- rot_90 "*.jpg"
case_ "to_BMP twice" ini_missing set_mixed 2 -- to_BMP "*.jpg"
case_ "overwrite in place" "ini_flags 0 1" set_samples 1 -- flip_vert "*.jpg"
case_ "no operation in names" "ini_flags 0 0" set_samples 1 -- rot_90 "*.jpg"
# Damaged sources.
case_ "truncated source" ini_missing set_truncated 1 -- flip_horz "*.jpg"
case_ "a file that is not a JPEG" ini_missing set_not_jpeg 1 -- rot_90 "*.jpg"
case_ "a file that is not a JPEG, to_BMP" ini_missing set_not_jpeg 1 -- to_BMP "*.jpg"

# ---- the opt-in keys: metadata kept, pictures upright, file times kept -------------
# Sources with EXIF made by ExifTool: every orientation, with camera tags, a
# thumbnail and XMP, and one whose EXIF block cannot be read. Each key alone
# and all three together, over every operation; the outputs (and with
# YesKeepFileTime their modification times) must be the same on both builds.
ini_keys() {  # YesKeepMetadata YesAutoOrient YesKeepFileTime
  printf '[SAVE]\r\nYesKeepMetadata=%s\r\nYesAutoOrient=%s\r\nYesKeepFileTime=%s\r\n' "$1" "$2" "$3" >"$ini_file"
}
if command -v exiftool >/dev/null; then
  LC_ALL=C ppm 37 23 7 | cjpeg -quality 85 >"$fixtures/exif_base.jpg"
  LC_ALL=C ppm 16 10 8 | cjpeg -quality 60 >"$fixtures/thumb.jpg"
  for o in 1 2 3 4 5 6 7 8; do
    exiftool -q -o "$fixtures/orient$o.jpg" -n -Orientation=$o -Make=plorix -Model=Test \
      -DateTimeOriginal='2024:05:06 07:08:09' -XMP-dc:Title="turn $o" \
      "-ThumbnailImage<=$fixtures/thumb.jpg" "$fixtures/exif_base.jpg"
  done
  # An EXIF block whose first IFD lies far past its end.
  { printf '\377\330\377\341\000\020Exif\000\000II*\000\377\377\377\177'; tail -c +3 "$fixtures/exif_base.jpg"; } \
    >"$fixtures/exif_cut.jpg"
  set_exif() {
    cp "$fixtures"/orient?.jpg "$fixtures/exif_cut.jpg" "$1/"
    cp "$fixtures/small_gray.jpg" "$1/gray.jpg"
    touch -d '2021-03-04 05:06:07' "$1"/*.jpg
  }
  for ini in "ini_keys 1 1 1" "ini_keys abc '' ' 1 '" "ini_keys 0 0 0"; do
    case_ "no arguments, settings: $ini" "$ini" set_none 1 --
  done
  # Times are compared only where they are kept: others are the moment each
  # side wrote its file.
  compare_times=1
  for op in to_BMP flip_horz flip_vert div_2 div_16 rot_90 rot_180 rot_270 upright; do
    case_ "$op, every key" "ini_keys 1 1 1" set_exif 1 -- "$op" "*.jpg"
  done
  for op in flip_horz rot_270 div_4; do
    case_ "$op, file time kept" "ini_keys 0 0 1" set_exif 1 -- "$op" "*.jpg"
    compare_times=""
    case_ "$op, metadata kept" "ini_keys 1 0 0" set_exif 1 -- "$op" "*.jpg"
    case_ "$op, upright" "ini_keys 0 1 0" set_exif 1 -- "$op" "*.jpg"
    compare_times=1
  done
  compare_times=""
  case_ "to_BMP, upright" "ini_keys 0 1 0" set_exif 1 -- to_BMP "*.jpg"
  compare_times=1
  case_ "sources replaced, every key" "printf '[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=1\r\nYesKeepMetadata=1\r\nYesAutoOrient=1\r\nYesKeepFileTime=1\r\n' >\"\$ini_file\"" set_exif 1 -- flip_vert "*.jpg"
  compare_times=""

  # Lossless flips and turns: the same TurboJPEG code inside plorix.exe moves
  # the same blocks. Every orientation on 4:4:4, 4:2:2 and 4:2:0 photos whose
  # size allows a perfect move, with a thumbnail; the sources above, whose
  # 37 x 23 pixels do not allow it; a progressive, an arithmetic-coded, an
  # ink and a cut one.
  ini_lossless() {
    printf '[SAVE]\r\nYesLossless=1\r\nYesKeepMetadata=%s\r\nYesAutoOrient=%s\r\n' "$1" "$2" >"$ini_file"
  }
  LC_ALL=C ppm 32 32 9 | cjpeg -quality 90 >"$fixtures/lossless_thumb.jpg"
  : >"$fixtures/lossless.args"
  for s in 1x1 2x1 2x2; do
    LC_ALL=C ppm 64 48 10 | cjpeg -quality 85 -sample $s >"$fixtures/lossless_$s.jpeg"
    for o in 1 2 3 4 5 6 7 8; do
      printf -- '-n\n-Orientation=%s\n-ThumbnailImage<=%s\n-o\n%s\n%s\n-execute\n' "$o" \
        "$fixtures/lossless_thumb.jpg" "$fixtures/lossless_${s}_o$o.jpg" "$fixtures/lossless_$s.jpeg" \
        >>"$fixtures/lossless.args"
    done
  done
  exiftool -q -q -@ "$fixtures/lossless.args" >/dev/null
  set_lossless() {
    cp "$fixtures"/lossless_*_o?.jpg "$fixtures"/orient?.jpg "$1/"
    cp "$fixtures"/{odd_progressive,arithmetic,cmyk,truncated}.jpg "$1/"
  }
  for op in flip_horz flip_vert rot_90 rot_180 rot_270; do
    case_ "$op, lossless, every key" "ini_lossless 1 1" set_lossless 1 -- "$op" "*.jpg"
  done
  case_ "rot_90, lossless alone" "ini_lossless 0 0" set_lossless 1 -- rot_90 "*.jpg"
else
  echo "FAIL: exiftool is missing (package libimage-exiftool-perl): the opt-in keys are not compared"
  failures=$((failures + 1))
fi

# ---- names outside ASCII, with code pages 1252 and 1251 -----------------------------
# The issue's batch: one name a Western Windows cannot spell beside one it
# can. With the wide services every file is converted under either code page.
# Order: ASCII-folded bytes of UTF-8, so names starting outside ASCII come last.
set_names() {
  cp "$fixtures/small.jpg" "$1/Beach day.jpg"
  cp "$fixtures/odd_progressive.jpg" "$1/Ёлка и «снег».jpg"
  cp "$fixtures/small.jpg" "$1/café.jpg"
  cp "$fixtures/restart_444.jpg" "$1/写真.jpg"
  cp "$fixtures/arithmetic.jpg" "$1/Ωmega ∑ 🌲.jpg"
  mkdir "$1/Фото"
  cp "$fixtures/small.jpg" "$1/Фото/снимок.jpg"
  cp "$fixtures/cmyk.jpg" "$1/Фото/照片.jpg"
}
set_dated() {  # the photos of one summer's day
  local d="$1/Фото/Été_2023"
  mkdir -p "$d"
  cp "$fixtures/small.jpg" "$d/b.jpg"
  cp "$fixtures/restart_444.jpg" "$d/café.jpg"
  cp "$fixtures/odd_progressive.jpg" "$d/Лето.jpg"
  touch -d '2023-06-14 10:20:30' "$d"/*.jpg
}
if ! command -v localedef >/dev/null; then
  echo "FAIL: localedef is missing (package locales): no code page 1251 for Wine"; failures=$((failures + 1))
elif [[ ! -d $locales/ru_RU.UTF-8 ]]; then
  mkdir -p "$locales" && localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" 2>/dev/null
fi
bar=================================
for wine_cp in 1252 1251; do
  [[ $wine_cp == 1251 && ! -d $locales/ru_RU.UTF-8 ]] && continue
  ini_cp=$wine_cp
  expected_console=$work/expected.out
  console_of $wine_cp $bar Start "Beach day~FLIP_HORZ.jpg  -> Ok" "café~FLIP_HORZ.jpg  -> Ok" \
    "Ωmega ∑ 🌲~FLIP_HORZ.jpg  -> Ok" "Ёлка и «снег»~FLIP_HORZ.jpg  -> Ok" "写真~FLIP_HORZ.jpg  -> Ok" \
    Finish $bar >"$expected_console"
  case_ "code page $wine_cp: names outside it are converted" ini_missing set_names 1 -- flip_horz "*.jpg"
  console_of $wine_cp $bar Start "Ёлка и «снег»~TO_BMP.bmp  -> Ok" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: a Cyrillic mask" ini_missing set_names 1 -- to_BMP "Ёлка*.jpg"
  console_of $wine_cp $bar Start "写真~DIV_2.jpg  -> Ok" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: a mask with ? and a CJK character" ini_missing set_names 1 -- div_2 "?真.jpg"
  console_of $wine_cp $bar Start "Ωmega ∑ 🌲~ROT_90.jpg  -> Ok" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: a mask beyond both code pages" ini_missing set_names 1 -- rot_90 "Ω*🌲.jpg"
  console_of $wine_cp $bar Start "снимок~ROT_270.jpg  -> Ok" "照片~ROT_270.jpg  -> Ok" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: a Cyrillic folder" ini_missing set_names 1 -- rot_270 "Фото/*.jpg"
  console_of $wine_cp $bar Start "Beach day.jpg  -> Ok" "café.jpg  -> Ok" "Ωmega ∑ 🌲.jpg  -> Ok" \
    "Ёлка и «снег».jpg  -> Ok" "写真.jpg  -> Ok" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: every name replaced in place" "ini_flags 0 1" set_names 1 -- flip_vert "*.jpg"
  # File times kept, for names and folders the code page cannot spell and
  # for accented ones, whose UTF-8 bytes it would read as other letters.
  console_of $wine_cp $bar Start "b~DIV_2.jpg  -> Ok" "café~DIV_2.jpg  -> Ok" "Лето~DIV_2.jpg  -> Ok" \
    Finish $bar >"$expected_console"
  compare_times=1
  case_ "code page $wine_cp: file times kept in a Cyrillic and accented folder" "ini_keys 0 0 1" set_dated 1 -- \
    div_2 "Фото/Été_2023/*.jpg"
  compare_times=""
  # The whole tree, Cyrillic and accented folders included, mirrored under an
  # output folder inside it, named in neither code page alone; each folder's
  # files, then its folders in name order. A second run with --skip-done
  # does nothing.
  set_tree() { set_names "$1"; set_dated "$1"; }
  tree_lines=("Beach day~FLIP_HORZ.jpg" "café~FLIP_HORZ.jpg" "Ωmega ∑ 🌲~FLIP_HORZ.jpg" "Ёлка и «снег»~FLIP_HORZ.jpg"
    "写真~FLIP_HORZ.jpg" "снимок~FLIP_HORZ.jpg" "照片~FLIP_HORZ.jpg" "b~FLIP_HORZ.jpg" "café~FLIP_HORZ.jpg"
    "Лето~FLIP_HORZ.jpg")
  console_of $wine_cp $bar Start "${tree_lines[@]/%/  -> Ok}" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: a tree into an output folder" ini_missing set_tree 1 -- \
    --recursive --out "Вывод é" flip_horz "*.jpg"
  console_of $wine_cp $bar Start "${tree_lines[@]/%/  -> Skipped}" Finish $bar >"$expected_console"
  case_ "code page $wine_cp: a tree into an output folder, done again" ini_missing set_tree 2 -- \
    --skip-done --recursive --out "Вывод é" flip_horz "*.jpg"
  # The second run lists the first run's outputs too and takes free names.
  expected_console=""
  if [[ $wine_cp == 1251 ]]; then
    case_ "code page 1251: two runs, free names" ini_missing set_names 2 -- div_4 "*.jpg"
  fi
  case_ "code page $wine_cp: help screen, the mask recorded" ini_missing set_names 1 -- xyz "Ёлка 写真*.jpg"
done
wine_cp=1252 ini_cp="" expected_console=""

# ---- a frame for 64 bits only ------------------------------------------------------
# 27000 x 27000 pixels: a 2.2 GB frame for flip_vert. The 64-bit program
# converts it as the Linux build does; the 32-bit one cannot lay it out in
# its 2 GB of address space and gives the report the Linux build gives in
# as much: the batch ends with EOutOfMemory at that photo, which leaves no
# output (the file before it is converted, the one after it is not).
set_huge() {
  [[ -f $fixtures/huge.jpg ]] ||
    { printf 'P6\n27000 27000\n255\n'; head -c $((27000 * 27000 * 3)) /dev/zero; } |
      cjpeg -quality 50 >"$fixtures/huge.jpg"
  cp "$fixtures/small.jpg" "$1/a.jpg"
  cp "$fixtures/huge.jpg" "$1/b.jpg"
  cp "$fixtures/small.jpg" "$1/c.jpg"
}
# Two image threads on both sides, whatever the processor count: the batch
# plans its files in flight within the address space left.
export PLORIX_JOBS=2
if ((bits == 32)); then
  linux_address_space=$((2 << 20))
  case_ "32 bits: a frame beyond the address space" ini_missing set_huge 1 -- flip_vert "*.jpg"
  linux_address_space=""
else
  case_ "64 bits: a frame beyond 32 bits" ini_missing set_huge 1 -- flip_vert "*.jpg"
fi
unset PLORIX_JOBS

echo "compared $runs runs: $failures differ"
((failures == 0))
