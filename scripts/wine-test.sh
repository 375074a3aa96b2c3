#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the driver DLLs through Wine's own video compression manager.
#
#   scripts/wine-test.sh [--bits 32|64]... [--win32-build DIR] [--win64-build DIR]
#                        [--work DIR] [--golden PROGRAM] [--tavrin PROGRAM]
#
# Cross-builds tavrin32.dll / tavrin64.dll and the Windows test program where needed
# (default build directories build-win32 and build-win64 in the repository), checks the
# DLLs' export and import tables, writes the native build's expected bytes with the
# golden program (built natively; --golden, or built here), and runs the test program
# of each width under Wine in a throwaway prefix (under --work, default build-wine);
# it also reads the DLL's version resource as Windows does.
# The golden program built for Windows (the codecs linked in) also runs under Wine with
# each level of SIMD kernels and without the MMX paths, and must write the native
# bytes: this covers the kernels the processor here would not choose in the DLL.
# Then a Windows program writes an AVI through the system's AVIFile library with the
# TRQ4 codec and saves its frames as the DLL decompresses them; with --tavrin (the
# native tavrin command) the same file is decoded on this side too and the pictures
# are compared pixel for pixel (ImageMagick's compare).
# One line per check, then "N passed, M failed". Exits 77 when the cross compilers or
# Wine are missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bits_list=()
win32_build=$root/build-win32
win64_build=$root/build-win64
work=$root/build-wine
golden=
tavrin=

while [ $# -gt 0 ]; do
  case "$1" in
    --bits) bits_list+=("$2"); shift 2 ;;
    --win32-build) win32_build=$2; shift 2 ;;
    --win64-build) win64_build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --golden) golden=$2; shift 2 ;;
    --tavrin) tavrin=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#bits_list[@]} -gt 0 ] || bits_list=(32 64)
# Wine is given absolute paths only.
win32_build=$(realpath -m "$win32_build")
win64_build=$(realpath -m "$win64_build")

arch_of() { if [ "$1" = 32 ]; then echo i686; else echo x86_64; fi; }
build_of() { if [ "$1" = 32 ]; then echo "$win32_build"; else echo "$win64_build"; fi; }

# ---- what is needed -------------------------------------------------------------------
for bits in "${bits_list[@]}"; do
  case "$bits" in 32|64) ;; *) echo "--bits takes 32 or 64, not $bits" >&2; exit 2 ;; esac
  arch=$(arch_of "$bits")
  for tool in "$arch-w64-mingw32-g++" "$arch-w64-mingw32-objdump"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: the MinGW-w64 cross compiler ($tool) is not installed"
      exit 77
    fi
  done
done
for tool in wine wineboot wineserver cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

passed=0
failed=0
pass() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

mkdir -p "$work"
work=$(realpath "$work")
lock=$work/.lock

# ---- the native build's expected bytes -------------------------------------------------
# Runs for different widths may share the work directory: each has its own copy.
runs=${bits_list[*]}
expected=$work/expected-${runs// /-}
if [ -z "$golden" ]; then
  # No golden program given: build it natively here (one run at a time).
  native=$work/native
  if (
    flock 9
    if [ ! -f "$native/CMakeCache.txt" ]; then
      cmake -S "$root" -B "$native" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAVRIN_TOOLS=OFF >"$work/native-build.log" 2>&1 || exit 1
    fi
    cmake --build "$native" --target tavrin_golden >>"$work/native-build.log" 2>&1
  ) 9>"$lock"; then
    golden=$native/tests/tavrin_golden
  else
    fail "native build of the golden program (see $work/native-build.log)"
    finish
  fi
fi
if rm -rf "$expected" "$expected-nommx" && mkdir -p "$expected" "$expected-nommx" &&
  "$golden" "$expected" >"$expected.log" 2>&1 &&
  "$golden" "$expected-nommx" nommx >"$expected-nommx.log" 2>&1; then
  pass "native expected bytes written ($(ls "$expected" | wc -l) files in $expected)"
else
  fail "native golden program (see $expected.log)"
  finish
fi

# ---- cross builds and their tables -----------------------------------------------------
for bits in "${bits_list[@]}"; do
  arch=$(arch_of "$bits")
  dir=$(build_of "$bits")
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "${generator[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON >"$work/configure-$bits.log" 2>&1 ||
      { fail "$bits-bit cross configure (see $work/configure-$bits.log)"; continue; }
  fi
  if cmake --build "$dir" --target tavrin tavrin_icm_test tavrin_avi_write tavrin_golden_win >"$work/build-$bits.log" 2>&1; then
    pass "$bits-bit cross build, warnings as errors"
  else
    fail "$bits-bit cross build (see $work/build-$bits.log)"
    continue
  fi

  dll=$dir/tavrin$bits.dll
  table=$("$arch-w64-mingw32-objdump" -p "$dll")
  exports=$(printf '%s\n' "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    awk '/\[ *[0-9]+\]/ {print $NF}' | tr '\n' ' ')
  if [ "$exports" = "DriverProc " ]; then
    pass "tavrin$bits.dll exports only DriverProc"
  else
    fail "tavrin$bits.dll exports: $exports"
  fi
  imports=$(printf '%s\n' "$table" | awk '/DLL Name:/ {print toupper($3)}' | sort -u | tr '\n' ' ')
  unexpected=$(for d in $imports; do
    case "$d" in KERNEL32.DLL|USER32.DLL|WINMM.DLL|MSVCRT.DLL|UCRTBASE.DLL|API-MS-WIN-CRT-*) ;;
      *) printf '%s ' "$d" ;; esac
  done)
  if [ -z "$unexpected" ]; then
    pass "tavrin$bits.dll imports only system DLLs: $imports"
  else
    fail "tavrin$bits.dll imports non-system DLLs: $unexpected"
  fi
  # A driver has no console of its own, whatever the build type.
  if [[ $table == *"(Windows GUI)"* ]]; then
    pass "tavrin$bits.dll is for the GUI subsystem"
  else
    fail "tavrin$bits.dll is not for the GUI subsystem"
  fi
done

# ---- the Wine prefix ---------------------------------------------------------------------
# shellcheck source=wine-prefix.sh
. "$root/scripts/wine-prefix.sh"
if ! wine_prefix "$work"; then
  fail "wine prefix $WINEPREFIX (see $work/wineboot.log)"
  finish
fi

# ---- the Windows test programs -----------------------------------------------------------
# Runs one Windows program under Wine, shows its check lines and adds up its summary.
run_windows() {
  local title=$1 log=$2
  shift 2
  echo "---- $title"
  timeout 600 wine "$@" >"$log" 2>&1
  local rc=$?
  tr -d '\r' <"$log" | grep -E '^(ok|FAIL|note|skip) '
  local summary
  summary=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)
  if [ -z "$summary" ]; then
    fail "$title did not finish (exit $rc; see $log)"
    return 1
  fi
  local p=${summary%% passed*} f=${summary#*, }
  f=${f%% failed}
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    fail "$title exit code $rc"
  fi
  [ "$f" -eq 0 ]
}

# Decodes an AVI with the tavrin command and compares every frame with the BMP the
# DLL made of it (<bmp prefix>_N.bmp), pixel for pixel.
decode_and_compare() {
  local file=$1 bmps=$2 title=$3
  local pngs=${file%.avi}-native
  if ! "$tavrin" decode "$file" "${pngs}_%d.png" --driver-rgb -y --quiet >"$pngs.log" 2>&1; then
    fail "$title: tavrin decode (see $pngs.log)"
    return
  fi
  local bmp n png differing
  for bmp in "$bmps"_*.bmp; do
    n=${bmp##*_}
    n=${n%.bmp}
    png=${pngs}_$n.png
    if [ ! -f "$png" ]; then
      fail "$title: tavrin decode wrote no frame $n"
      continue
    fi
    differing=$(compare -metric AE "$bmp" "$png" null: 2>&1)
    if [ "$differing" = 0 ]; then
      pass "$title, frame $n: tavrin decode gives the DLL's pixels"
    else
      fail "$title, frame $n: tavrin decode differs from the DLL in $differing pixels"
    fi
  done
}

for bits in "${bits_list[@]}"; do
  dir=$(build_of "$bits")
  dll=$dir/tavrin$bits.dll
  icm=$dir/win/tavrin_icm_test$bits.exe
  avi=$dir/win/tavrin_avi_write$bits.exe
  if [ ! -f "$icm" ] || [ ! -f "$avi" ] || [ ! -f "$dll" ]; then
    fail "$bits-bit test programs or DLL missing"
    continue
  fi
  run_windows "$bits-bit: tavrin_icm_test$bits.exe with tavrin$bits.dll under Wine" \
    "$work/wine-$bits.log" "$icm" "$(winpath "$dll")" "$(winpath "$expected")"

  # The codecs linked into a Windows program of this width, with each set of SIMD
  # kernels and without the MMX paths: the same bytes as the native build.
  golden_win=$dir/win/tavrin_golden$bits.exe
  for level in 0 1 2 3 4 nommx; do
    got=$work/golden-$bits-$level
    want=$expected
    [ "$level" = nommx ] && want=$expected-nommx
    rm -rf "$got" && mkdir -p "$got"
    if ! timeout 300 wine "$golden_win" "$(winpath "$got")" "$level" >"$got.log" 2>&1; then
      fail "$bits-bit golden program, kernels $level (see $got.log)"
    elif differ=$(diff -rq "$want" "$got" 2>&1); then
      pass "$bits-bit code, kernels $level: all $(ls "$got" | wc -l) files as the native build's"
    else
      fail "$bits-bit code, kernels $level: $(printf '%s\n' "$differ" | wc -l) files differ from the native build's ($got)"
    fi
  done

  out=$work/avi-$bits
  rm -rf "$out" && mkdir -p "$out"
  run_windows "$bits-bit: tavrin_avi_write$bits.exe, an AVI through AVIFile" \
    "$work/avi-$bits.log" "$avi" "$(winpath "$dll")" "$(winpath "$out")" || continue
  if [ -z "$tavrin" ]; then
    echo "skip decoding $out/tavrin.avi natively: no --tavrin given"
    continue
  fi
  if ! command -v compare >/dev/null 2>&1; then
    echo "skip decoding $out/tavrin.avi natively: ImageMagick's compare is not installed"
    continue
  fi
  decode_and_compare "$out/tavrin.avi" "$out/frame" "$bits-bit AVI written through AVIFile"

  # The other way round: AVIs the tavrin command writes, with each codec, read through
  # AVIFile and decompressed by the DLL through the manager.
  for codec in trq4 i420 yuy2 yvu9; do
    made=$out/cli-$codec.avi
    if ! "$tavrin" encode "$out/frame_%d.bmp" "$made" -y --codec "$codec" --quiet \
      >"$out/encode-$codec.log" 2>&1; then
      fail "tavrin encode --codec $codec (see $out/encode-$codec.log)"
      continue
    fi
    run_windows "$bits-bit: tavrin_avi_write$bits.exe reads the tavrin command's $codec AVI" \
      "$work/avi-$bits-$codec.log" "$avi" read "$(winpath "$dll")" "$(winpath "$made")" \
      "$(winpath "$out")" "cli-$codec" || continue
    decode_and_compare "$made" "$out/cli-$codec" "$bits-bit $codec AVI from tavrin encode"
  done
done

finish
