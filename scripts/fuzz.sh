#!/bin/sh
# Builds the TRQ4 decompression fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in its own build directory, makes a seed corpus of
# encoder frames and fuzzes for a bounded time. Exits nonzero when anything is found.
#   scripts/fuzz.sh [seconds]   (default 60; FUZZ_BUILD_DIR overrides the build directory)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
# The encoder builds some tables at compile time, beyond clang's default step limit.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fconstexpr-steps=100000000"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=OFF -DTAVRIN_TOOLS=OFF -DTAVRIN_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target trq4_decode_fuzz trq4_fuzz_seeds
corpus="$build/trq4-corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/fuzz/trq4_fuzz_seeds" "$corpus"
cd "$build"
"$build/fuzz/trq4_decode_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
# The tavrin command's decoding road: AVI files through its reader and codec link into
# DriverProc (built when ffmpeg's libraries are there), from small AVIs ffmpeg makes.
if grep -q 'build fuzz/cli_demux_fuzz' "$build/build.ninja"; then
  cmake --build "$build" --target cli_demux_fuzz
  cli="$build/cli-corpus"
  rm -rf "$cli"
  mkdir -p "$cli"
  for f in "I420 yuv420p" "YUY2 yuyv422" "YVU9 yuv410p"; do
    set -- $f
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=32x16:r=25" -frames:v 2 -c:v rawvideo \
      -pix_fmt "$2" -vtag "$1" "$cli/$1.avi"
  done
  "$build/fuzz/cli_demux_fuzz" -max_total_time="${CLI_FUZZ_SECONDS:-30}" -max_len=20000 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$cli"
fi
