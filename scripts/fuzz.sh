#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in their own build directory and fuzzes each for a bounded
# time, as many at once as there are cores, starting from the seeds the encoders make
# (tavrin_fuzz_seeds) and the inputs kept in fuzz/regressions/<target>/ and
# fuzz/seeds/<target>/. Any finding fails the stage: its input is kept under
# <build>/findings/<target>/ and should become a regression input (a small file in
# fuzz/regressions/<target>/, which ctest replays in every build).
#   scripts/fuzz.sh [seconds-per-target]
# By default the targets share 150 s of fuzzing in as many rounds as the cores need
# (at most 60 s each), so that the stage with its build stays within 5 minutes on a
# 2-core machine. FUZZ_BUILD_DIR overrides the build directory, FUZZ_JOBS the number of
# targets run at once.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

# One line per target: its name and the libFuzzer options of its own.
targets=""
target() { targets="$targets $*;"; }
target trq4_decode_fuzz -max_len=70000
target compress_fuzz -max_len=100000
target ycbcr_compress_fuzz -max_len=100000
target raw_decompress_fuzz -max_len=100000
target decompressex_fuzz -max_len=70000
target sequence_fuzz -max_len=200
target ycbcr_decompress_fuzz -max_len=70000
target recode_fuzz -max_len=40000
target plugin_input_fuzz -max_len=20000

# The encoder builds some tables at compile time, beyond clang's default step limit.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fconstexpr-steps=100000000"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=OFF -DTAVRIN_TOOLS=OFF -DTAVRIN_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# The tavrin command's decoding road (AVI files through its reader and codec link into
# DriverProc), built where ffmpeg's libraries are; its seeds are small AVIs ffmpeg makes.
if grep -q 'build fuzz/cli_demux_fuzz' "$build/build.ninja"; then
  target cli_demux_fuzz -max_len=20000
fi

names=$(printf '%s' "$targets" | tr ';' '\n' | awk 'NF {print $1}')
count=$(echo "$names" | wc -l)
rounds=$(( (count + jobs - 1) / jobs ))
seconds=${1:-$(( 150 / rounds > 60 ? 60 : 150 / rounds ))}
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target tavrin_fuzz_seeds $names

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
rm -rf findings logs
mkdir -p findings logs
run() {
  name=$1
  shift
  corpus="$build/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus" "findings/$name"
  if [ "$name" = cli_demux_fuzz ]; then
    for f in I420:yuv420p YUY2:yuyv422 YVU9:yuv410p; do
      ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=32x16:r=25" -frames:v 2 -c:v rawvideo \
        -pix_fmt "${f#*:}" -vtag "${f%%:*}" "$corpus/${f%%:*}.avi"
    done
    # Y4M, which the command reads through its own calls, as it does AVI files.
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=32x16:r=25" -frames:v 2 \
      -pix_fmt yuv420p "$corpus/clip.y4m"
    # A TRQ4 AVI for the road `tavrin encode` reads TRQ4 sources by: YUY2 frames whose
    # bytes are all 1 pass for 16-bit TRQ4 frames (mode word 1, long enough) once the
    # FourCC says trq4.
    head -c 2048 /dev/zero | tr '\0' '\1' |
      ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuyv422 -s 32x16 -r 25 -i - \
        -c:v rawvideo -vtag YUY2 "$corpus/ones.avi"
    LC_ALL=C sed 's/YUY2/trq4/g' "$corpus/ones.avi" > "$corpus/TRQ4.avi"
    rm "$corpus/ones.avi"
  else
    "$build/fuzz/tavrin_fuzz_seeds" "$name" "$corpus"
  fi
  set -- "$@" "$corpus"
  [ -d "$root/fuzz/regressions/$name" ] && set -- "$@" "$root/fuzz/regressions/$name"
  [ -d "$root/fuzz/seeds/$name" ] && set -- "$@" "$root/fuzz/seeds/$name"
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="findings/$name/" "$@" \
      >"logs/$name.log" 2>&1; then
    echo "$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "logs/$name.log" | awk '{print $2}') executions, nothing found"
  else
    echo "$name: FAILED (see $build/logs/$name.log)"
  fi
}

running=0
oldifs=$IFS
IFS=';'
for line in $targets; do
  IFS=$oldifs
  [ -n "${line# }" ] || continue
  # shellcheck disable=SC2086
  run $line &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
IFS=$oldifs
wait

found=0
for name in $names; do
  if [ -n "$(ls -A "findings/$name" 2>/dev/null)" ] || ! grep -q 'Done [0-9]* runs' "logs/$name.log"; then
    found=1
    echo "==== FUZZ FINDING in $name ===="
    tail -n 40 "logs/$name.log"
    ls -l "findings/$name"
  fi
done
if [ "$found" -ne 0 ]; then
  echo "The fuzz stage found faults: keep each input above in fuzz/regressions/<target>/." >&2
  exit 1
fi
echo "fuzz stage: every target ran $seconds s without a finding"
