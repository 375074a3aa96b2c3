#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of Tavrin Video:
#
#   scripts/package-debian.sh [work directory, default build-deb]
#
# Configures a Release build for /usr in <work>/build (the plugins included when
# GStreamer's and VLC's development packages are there), and writes into <work>/debs/
#   libtavrin0, libtavrin-dev, tavrin, gstreamer1.0-tavrin, vlc-plugin-tavrin
# as <name>_<version>-1_<arch>.deb, then prints their paths. Install them with
#   apt-get install ./<work>/debs/*.deb
# Exits 1 with the build's log when the build or cpack fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
log=$work/build.log

gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if ! { cmake -S "$root" -B "$work/build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DTAVRIN_DEB=ON -DTAVRIN_TESTS=OFF \
    -DTAVRIN_ZSH_COMPLETION_DIR=share/zsh/vendor-completions &&
    cmake --build "$work/build" -j "$jobs" --target tavrin tavrin_cli &&
    cmake --build "$work/build" -j "$jobs" &&
    rm -rf "$work/debs" &&
    (cd "$work/build" && cpack -G DEB -B "$work/cpack"); } >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "package-debian: the build failed (log: $log)" >&2
    exit 1
fi
mkdir -p "$work/debs"
mv "$work/cpack"/*.deb "$work/debs/"
ls "$work"/debs/*.deb
