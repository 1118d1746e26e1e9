#!/usr/bin/env bash
# Cross-builds plorix.exe for Windows on this Debian machine:
#   build/windows/plorix.exe      x86-64, with its unit tests (run under 64-bit Wine by ctest)
#   build/windows-x86/plorix.exe  i686, with its unit tests (run under 32-bit Wine by ctest)
#                                 where this machine can run them
# Each ends in a ZIP, plorix-<version>-win64.zip and -win32.zip, whose
# contents are checked (tests/windows/check_package.sh); the script ends by
# printing where the programs and the ZIPs are. The 32-bit tests run where
# the kernel runs 32-bit programs and are skipped, with the reason, where it
# does not; there they are not even compiled (the program itself is, so its
# code is still checked for the target).
# Both are linked statically (libjpeg, TurboJPEG, libstdc++, libgcc, winpthread), so they
# need only the system's DLLs. libjpeg-turbo comes from Debian's source package,
# the same version the Linux build links; it and GoogleTest are built once for
# each target and kept under build/windows-deps.
#
# --x86-64-only builds the 64-bit program alone, and installs nothing of the
# 32-bit target: no i686 compiler, no 32-bit Wine, no i386 architecture.
# --list-packages prints the Debian packages the chosen targets need, one a
# line, and ends there: nothing is installed or built.
#
#   scripts/build-windows.sh [--x86-64-only] [--list-packages] [cmake options for plorix...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=$root/build/windows-deps
jobs=$(nproc)
only64=0
list_only=0
while (($#)); do
  case $1 in
    --x86-64-only) only64=1 ;;
    --list-packages) list_only=1 ;;
    *) break ;;
  esac
  shift
done
plorix_options=("$@")

log() { echo "build-windows: $*" >&2; }

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# apt-get, waiting while another process holds the dpkg or apt lock.
apt_retry() {
  local attempt out
  for attempt in $(seq 1 60); do
    if out=$(DEBIAN_FRONTEND=noninteractive as_root apt-get "$@" 2>&1); then return 0; fi
    if ! grep -qi 'lock' <<<"$out"; then echo "$out" >&2; return 1; fi
    log "apt is busy (another installation runs); waiting"
    sleep 10
  done
  echo "$out" >&2
  return 1
}

packages=(
  cmake make
  g++-mingw-w64-x86-64                      # the compiler, -posix thread model included
  nasm                                      # libjpeg-turbo's SIMD code
  dpkg-dev                                  # unpacks Debian source packages
  libgtest-dev                              # GoogleTest sources in /usr/src/googletest
  wine wine64                               # runs the x86-64 tests
  locales perl                              # the comparison: Wine in code page 1251, names spelled in code pages
)
# The 32-bit target only when it is built: where 32-bit Wine is installed,
# /usr/bin/wine starts the 32-bit loader, which a 64-bit-only machine need
# not have.
if ((!only64)); then
  packages+=(
    g++-mingw-w64-i686                      # the i686 compiler
    wine32:i386                             # runs the i686 tests
  )
fi
if ((list_only)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
# 32-bit Wine comes from the i386 architecture, added once, when a package
# of it is needed.
if printf '%s\n' "${packages[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture (for 32-bit Wine)"
  as_root dpkg --add-architecture i386
  apt_retry update -qq || true
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  apt_retry update -qq || true
  apt_retry install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- libjpeg-turbo sources -----------------------------------------------------
# A private apt configuration with deb-src entries made from the machine's own
# sources (same URIs, suites, components and keys), so that the system's
# configuration stays as it is.
fetch_jpeg_sources() {
  local apt=$deps/apt
  rm -rf "$apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f ]] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/src$((n++)).sources"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e $f ]] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$apt/sources.list.d/src$((n++)).list"
  done
  local opts=(-o Dir::Etc::SourceParts="$apt/sources.list.d" -o Dir::Etc::SourceList=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  # The version the Linux build links, when the archive has it.
  local want
  want=$(dpkg-query -W -f='${source:Version}' libjpeg62-turbo-dev 2>/dev/null || true)
  (cd "$deps/src" && { { [[ -n $want ]] && apt-get "${opts[@]}" source -qq "libjpeg-turbo=$want"; } ||
                       apt-get "${opts[@]}" source -qq libjpeg-turbo; })
}

jpeg_src=$(ls -d "$deps"/src/libjpeg-turbo-*/ 2>/dev/null | head -1 || true)
if [[ -z $jpeg_src || ! -f $jpeg_src/CMakeLists.txt ]]; then
  log "fetching the libjpeg-turbo source package"
  rm -rf "$deps/src"
  fetch_jpeg_sources
  jpeg_src=$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -1)
fi

# ---- libraries for one target ------------------------------------------------------
build_deps() {  # arch, "tests" when the tests are built too
  local arch=$1 toolchain=$root/cmake/toolchain-mingw-$1.cmake prefix=$deps/$1
  if [[ ! -f $prefix/lib/libjpeg.a ]]; then
    log "building libjpeg-turbo for $arch"
    cmake -S "$jpeg_src" -B "$deps/build-jpeg-$arch" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF >/dev/null
    cmake --build "$deps/build-jpeg-$arch" -j"$jobs" --target jpeg-static >/dev/null
    cmake --install "$deps/build-jpeg-$arch" >/dev/null 2>&1 || {
      # Installing builds every target; the static library and headers are all we need.
      mkdir -p "$prefix/lib" "$prefix/include"
      cp "$deps/build-jpeg-$arch/libjpeg.a" "$prefix/lib/"
      cp "$jpeg_src"/jpeglib.h "$jpeg_src"/jmorecfg.h "$jpeg_src"/jerror.h \
         "$deps/build-jpeg-$arch"/jconfig.h "$prefix/include/"
    }
  fi
  if [[ ! -f $prefix/lib/libturbojpeg.a ]]; then
    # TurboJPEG's lossless transforms (YesLossless): its static library
    # alone, in a build folder of its own, so that a libjpeg built before
    # stays as it is.
    log "building TurboJPEG for $arch"
    cmake -S "$jpeg_src" -B "$deps/build-turbojpeg-$arch" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
      -DWITH_TURBOJPEG=ON -DWITH_JPEG8=OFF >/dev/null
    cmake --build "$deps/build-turbojpeg-$arch" -j"$jobs" --target turbojpeg-static >/dev/null
    mkdir -p "$prefix/lib" "$prefix/include"
    cp "$deps/build-turbojpeg-$arch/libturbojpeg.a" "$prefix/lib/"
    cp "$jpeg_src/turbojpeg.h" "$prefix/include/"
  fi
  if [[ ${2:-} == tests && ! -f $prefix/lib/libgtest.a ]]; then
    log "building GoogleTest for $arch"
    cmake -S /usr/src/googletest -B "$deps/build-gtest-$arch" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
      -Dgtest_force_shared_crt=ON >/dev/null
    cmake --build "$deps/build-gtest-$arch" -j"$jobs" >/dev/null
    cmake --install "$deps/build-gtest-$arch" >/dev/null
  fi
}

# ---- plorix for one target ---------------------------------------------------------
build_plorix() {  # arch, build folder, targets ("all" or one), extra cmake options...
  local arch=$1 dir=$2 target=$3
  shift 3
  log "building plorix for $arch in $dir"
  local launcher=()
  command -v ccache >/dev/null &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$deps/$arch" -DPLORIX_TESTS=ON "${plorix_options[@]}" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$target"
}

# A fresh Wine prefix for one build folder, made here once: test programs
# started side by side on a fresh prefix race to make it, and the loser fails.
make_prefix() {  # prefix, WINEARCH
  local status=0
  WINEPREFIX="$1" tests/windows/wine.sh "$2" wineboot -i >/dev/null 2>"$1.log" || status=$?
  if ((status == 77)); then
    log "$(cat "$1.log"); its tests will be skipped"
  fi
  rm -f "$1.log"
  WINEPREFIX="$1" wineserver -w 2>/dev/null || true
}

# Wine keeps its state in the build folder; the 32-bit program runs in a
# 32-bit prefix, as on a 32-bit Windows.
build_deps x86_64 tests
mkdir -p "$root/build/windows"
build_plorix x86_64 build/windows all -DPLORIX_WINE_PREFIX="$root/build/windows/wine"
make_prefix "$root/build/windows/wine" win64
if ((!only64)); then
  build_deps i686 tests
  mkdir -p "$root/build/windows-x86"
  # The test programs are compiled where 32-bit Wine runs (a kernel that runs
  # no 32-bit programs cannot): elsewhere ctest reports each skipped, with
  # the reason, and the package is made without building them either.
  if tests/windows/wine.sh win32 --version >/dev/null 2>&1; then
    build_plorix i686 build/windows-x86 all -DPLORIX_WINE_PREFIX="$root/build/windows-x86/wine" \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=OFF
  else
    log "32-bit programs cannot run here: building the 32-bit program without its test programs"
    build_plorix i686 build/windows-x86 plorix -DPLORIX_WINE_PREFIX="$root/build/windows-x86/wine" \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
  fi
  make_prefix "$root/build/windows-x86/wine" win32
fi

# The packages, and where everything is.
packages_made=()
built=(build/windows)
((only64)) || built+=(build/windows-x86)
for dir in "${built[@]}"; do
  [[ -f $dir/plorix.exe && -f $dir/CPackConfig.cmake ]] || continue
  (cd "$dir" && cpack -G ZIP >/dev/null)
  zip=$(ls -t "$root/$dir"/plorix-*-win*.zip | head -1)
  tests/windows/check_package.sh "$zip" "$root" >/dev/null
  packages_made+=("$zip")
done
echo "64-bit program: $root/build/windows/plorix.exe"
((only64)) || echo "32-bit program: $root/build/windows-x86/plorix.exe"
for zip in "${packages_made[@]}"; do echo "package:        $zip"; done
