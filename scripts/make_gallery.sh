#!/usr/bin/env bash
# Regenerates docs/gallery.png: plorix itself converts and transforms a copy of
# samples/landscape.jpg with every operation, and ImageMagick lays the results
# side by side with their labels. Nothing in the picture is drawn by this script.
#
#   scripts/make_gallery.sh              builds plorix (build/release) and makes the picture
#   scripts/make_gallery.sh PLORIX [OUT] uses that executable, writes OUT (default docs/gallery.png)
#
# Needs ImageMagick (Debian package imagemagick) for montage and convert.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-}
out=${2:-$root/docs/gallery.png}
quality=90
tile=256  # the longest side of a tile, in pixels

if [[ -z $exe ]]; then
  "$root/scripts/build.sh" "$root/build/release" -DPLORIX_TESTS=OFF >/dev/null
  exe=$root/build/release/plorix
fi
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
[[ -x $exe ]] || { echo "make_gallery: no executable at $exe" >&2; exit 1; }

montage=$(command -v montage) || { echo "make_gallery: install ImageMagick (apt-get install imagemagick)" >&2; exit 1; }
# The convert and identify of the same installation, whatever else PATH holds.
im_dir=$(dirname "$montage")
convert=$im_dir/convert
identify=$im_dir/identify

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/photos" "$work/tiles"
# A private copy of the program gets a settings file of its own with the
# defaults, so the user's settings cannot change the output names.
cp "$exe" "$work/bin/plorix"
cp "$root/samples/landscape.jpg" "$work/photos/"

operations=(to_BMP flip_horz flip_vert rot_90 rot_180 rot_270 div_2 div_4 div_8 div_16)
montage_args=()
cd "$work/photos"
for op in "${operations[@]}"; do
  ext=.jpg
  [[ $op == to_BMP ]] && ext=.bmp
  result=landscape~${op^^}$ext
  report=$("$work/bin/plorix" "$op" landscape.jpg "$quality" | tr -d '\r')
  if [[ $(sed -n 3p <<<"$report") != "$result  -> Ok" || ! -s $result ]]; then
    echo "make_gallery: plorix $op did not write $result:" >&2
    echo "$report" >&2
    exit 1
  fi

  size=$("$identify" -format '%wx%h' "$result")
  label=$op
  [[ $op == to_BMP ]] && label="original (to_BMP)"
  # Reductions are enlarged pixel for pixel, so the nearest-pixel sampling shows.
  filter=()
  [[ $op == div_* ]] && filter=(-filter point)
  "$convert" "$result" "${filter[@]}" -resize "${tile}x${tile}" \
    -background white -gravity center -extent "${tile}x${tile}" "$work/tiles/$op.png"
  montage_args+=(-label "$label  ${size/x/ × }" "$work/tiles/$op.png")
done

mkdir -p "$(dirname "$out")"
"$montage" -font DejaVu-Sans -pointsize 15 -background white \
  -title "plorix on samples/landscape.jpg, quality $quality" \
  "${montage_args[@]}" \
  -tile 5x2 -geometry +10+8 \
  "$work/montage.png"
# A dithered 256-colour palette keeps the file small for the repository; no time
# stamps, so the same results give the same bytes.
"$convert" "$work/montage.png" -alpha off -dither FloydSteinberg -colors 256 \
  -define png:exclude-chunks=date,time -strip "PNG8:$work/gallery.png"
mv "$work/gallery.png" "$out"
echo "make_gallery: wrote $out"
