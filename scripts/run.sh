#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library, the tavrin command and the player plugins (GStreamer's and VLC's,
# when their development packages are installed) in build/, then runs the main job:
# `tavrin demo`, which encodes a built-in moving test picture with every codec and mode,
# decodes it back and prints sizes, bits per pixel, PSNR and speed. Extra arguments go
# to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
# Everything the README's sections use, without the tests (they need packages the main
# job does not).
mkdir -p build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TESTS=OFF >build/run-cmake.log 2>&1 ||
  { cat build/run-cmake.log; exit 1; }
grep -E '^-- (GStreamer|VLC) plugin' build/run-cmake.log || true
cmake --build build -j "$(nproc)"
exec build/tools/tavrin demo "$@"
