#!/bin/sh
# SPDX-License-Identifier: MIT
# Line coverage of src/ reached by each fuzz target: builds the replay programs with
# clang's source-based coverage, replays the corpus the last fuzz run left in
# <fuzz build>/corpus/<target>/ (run scripts/fuzz.sh first; without it, the seeds) and
# the kept inputs of fuzz/regressions/<target>/, and prints llvm-cov's line figures.
#   scripts/fuzz-coverage.sh   (FUZZ_BUILD_DIR as for scripts/fuzz.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fuzzbuild=${FUZZ_BUILD_DIR:-$root/build-fuzz}
build=$root/build-fuzz-coverage
flags="-fprofile-instr-generate -fcoverage-mapping -fconstexpr-steps=100000000"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAVRIN_TOOLS=OFF -DTAVRIN_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
names=$(sed -n 's/^tavrin_fuzz_target(\([a-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
replays=$(for n in $names; do printf '%s_replay ' "$n"; done)
# shellcheck disable=SC2086
cmake --build "$build" --target tavrin_fuzz_seeds $replays >/dev/null
objects=""
all=""
for name in $names; do
  dir="$build/profiles/$name"
  rm -rf "$dir"
  mkdir -p "$dir/seeds"
  corpus="$fuzzbuild/corpus/$name"
  [ -d "$corpus" ] || { corpus="$dir/seeds"; "$build/fuzz/tavrin_fuzz_seeds" "$name" "$corpus"; }
  LLVM_PROFILE_FILE="$dir/replay.profraw" "$build/fuzz/${name}_replay" "$corpus" \
    "$root/fuzz/regressions/$name" >/dev/null
  llvm-profdata merge -o "$dir/replay.profdata" "$dir/replay.profraw"
  all="$all $dir/replay.profdata"
  if [ -z "$objects" ]; then objects="$build/fuzz/${name}_replay"; else objects="$objects -object $build/fuzz/${name}_replay"; fi
  # The TOTAL row: lines, missed lines and their cover are its 8th to 10th columns.
  llvm-cov report "$build/fuzz/${name}_replay" -instr-profile="$dir/replay.profdata" "$root/src" |
    awk -v n="$name" '/^TOTAL/ {printf "%-22s %s of %s lines of src/ (%s)\n", n, $8 - $9, $8, $10}'
done
# shellcheck disable=SC2086
llvm-profdata merge -o "$build/profiles/all.profdata" $all
# shellcheck disable=SC2086
llvm-cov report $objects -instr-profile="$build/profiles/all.profdata" "$root/src" |
  awk '/^TOTAL/ {printf "%-22s %s of %s lines of src/ (%s)\n", "all targets", $8 - $9, $8, $10}'
