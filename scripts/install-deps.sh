#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package the build, the tests and the tools need.
# Idempotent: packages already present are skipped, so a second run is quick.
# Usage: scripts/install-deps.sh [run|native|all]   (default: all)
#   run: only what scripts/run.sh needs (the library and the tavrin command)
set -euo pipefail
want="${1:-all}"

native_pkgs=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm zsh
  ffmpeg libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libyuv-dev libpng-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-plugins-base-apps time
  libvlccore-dev vlc-bin vlc-plugin-base
)
run_pkgs=(
  build-essential cmake ninja-build pkg-config
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libpng-dev
)
windows_pkgs=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 wine32:i386 xvfb xauth x11-utils imagemagick
)

pkgs=("${native_pkgs[@]}")
if [ "$want" = run ]; then pkgs=("${run_pkgs[@]}"); fi
if [ "$want" = all ]; then pkgs+=("${windows_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
if [ "$want" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
