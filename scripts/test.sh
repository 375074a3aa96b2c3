#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: the native build (warnings as errors) with its unit,
# peer and Wine tests, a clang build of the whole tree, the same tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and a bounded fuzzing run of every fuzz target.
# Installs whatever Debian packages are missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

step() { printf '\n==== %s ====\n' "$*"; }

step "installing missing packages"
bash scripts/install-deps.sh all

# The builds are the presets of CMakePresets.json (build-werror/, build-asan/).
step "native build"
cmake --preset werror
cmake --build --preset werror -j "$jobs"

step "native tests (unit, peers, Wine)"
ctest --preset werror -j "$jobs"

# The tree builds with clang as it does with gcc, with no flags of its own.
step "clang build (warnings as errors)"
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIN_WERROR=ON -DTAVRIN_BENCH=ON >/dev/null
cmake --build build-clang -j "$jobs"

step "sanitizer build"
cmake --preset asan
cmake --build --preset asan -j "$jobs"

step "sanitizer tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset asan -j "$jobs"

step "thread sanitizer: the tests that run instances on several threads"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TOOLS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target tavrin_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/tavrin_tests --gtest_filter='*Thread*'

if [ -x scripts/fuzz.sh ]; then
  step "fuzzing (every target, bounded time)"
  bash scripts/fuzz.sh
fi

step "all test stages passed"
