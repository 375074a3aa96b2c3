#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An 8-bit AVI written by the tavrin command, read under Wine as a Video for Windows
# player reads it: AVIStreamGetFrame with the default format must give the pixels the
# driver DLL draws, in the driver's colours (the colour table in the stream's format).
#
#   scripts/wine-palette-test.sh --bits 32|64 --win-build DIR --work DIR --tavrin PROGRAM
#
# Cross-builds the DLL and the test program in DIR where needed and shares the Wine
# prefix of scripts/wine-test.sh under --work. One line per check, then
# "N passed, M failed". Exits 77 when the cross compiler, Wine or ffmpeg is missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bits=64 build= work=$root/build-wine tavrin=
while [ $# -gt 0 ]; do
  case "$1" in
    --bits) bits=$2; shift 2 ;;
    --win-build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --tavrin) tavrin=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$bits" in 32) arch=i686 ;; 64) arch=x86_64 ;; *) echo "--bits takes 32 or 64" >&2; exit 2 ;; esac
[ -n "$build" ] || build=$root/build-win$bits
[ -n "$tavrin" ] || { echo "--tavrin is needed" >&2; exit 2; }
for tool in "$arch-w64-mingw32-g++" wine wineboot wineserver cmake ffmpeg; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
build=$(realpath -m "$build")
mkdir -p "$work"
work=$(realpath "$work")
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON >"$work/palette-configure-$bits.log" 2>&1 ||
    { echo "FAIL $bits-bit cross configure (see $work/palette-configure-$bits.log)"; echo "0 passed, 1 failed"; exit 1; }
fi
if ! cmake --build "$build" --target tavrin tavrin_avi_palette >"$work/palette-build-$bits.log" 2>&1; then
  echo "FAIL $bits-bit cross build (see $work/palette-build-$bits.log)"
  echo "0 passed, 1 failed"
  exit 1
fi

# The prefix of scripts/wine-test.sh, made by whichever test comes first.
# shellcheck source=wine-prefix.sh
. "$root/scripts/wine-prefix.sh"
if ! wine_prefix "$work"; then
  echo "FAIL wine prefix $WINEPREFIX (see $work/wineboot.log)"
  echo "0 passed, 1 failed"
  exit 1
fi

out=$work/palette-$bits
rm -rf "$out" && mkdir -p "$out"
# Smooth colours inside neutral corners (pictures with strongly coloured corners are not drawn).
ffmpeg -nostdin -v error -y -f lavfi \
  -i "testsrc2=s=160x128:r=25,format=yuv444p,geq=lum='lum(X,Y)':cb='128+50*sin(2*PI*X/W)':cr='128+50*cos(2*PI*Y/H)',pad=176:144:8:8:gray" \
  -frames:v 3 -pix_fmt yuv420p "$out/clip.y4m"
if ! "$tavrin" encode "$out/clip.y4m" "$out/palette.avi" --depth 8 --quiet >"$out/encode.log" 2>&1; then
  echo "FAIL tavrin encode --depth 8 (see $out/encode.log)"
  echo "0 passed, 1 failed"
  exit 1
fi
log=$out/wine.log
timeout 600 wine "$build/win/tavrin_avi_palette$bits.exe" "$(winpath "$build/tavrin$bits.dll")" \
  "$(winpath "$out/palette.avi")" >"$log" 2>&1
rc=$?
tr -d '\r' <"$log" | grep -E '^(ok|FAIL) '
summary=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)
if [ -z "$summary" ]; then
  echo "FAIL tavrin_avi_palette$bits.exe did not finish (exit $rc; see $log)"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "$summary"
[ "$rc" -eq 0 ]
