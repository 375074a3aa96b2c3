#!/usr/bin/env bash
# Builds the library and the tavrin command, then runs the main job: `tavrin demo`,
# which encodes a built-in moving test picture with every codec and mode, decodes it
# back and prints sizes, bits per pixel, PSNR and speed. Extra arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
# Only the library and the command: the tests need packages the main job does not.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target tavrin_cli tavrin
exec build/tools/tavrin demo "$@"
