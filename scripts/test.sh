#!/usr/bin/env bash
# Builds and runs every test: the native build (warnings as errors) with its unit,
# peer and Wine tests, the same tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and a bounded
# fuzzing run of every fuzz target.
# Installs whatever Debian packages are missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

step() { printf '\n==== %s ====\n' "$*"; }

step "installing missing packages"
bash scripts/install-deps.sh all

step "native build"
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON -DTAVRIN_BENCH=ON
cmake --build build-ci -j "$jobs"

step "native tests (unit, peers, Wine)"
(cd build-ci && ctest -j "$jobs" --output-on-failure --timeout 1500)

step "sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_WERROR=ON -DTAVRIN_SANITIZE=ON
cmake --build build-asan -j "$jobs"

step "sanitizer tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 1500 -LE wine)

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
