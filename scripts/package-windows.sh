#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows release of the codec and packs what a user copies to Windows:
#
#   scripts/package-windows.sh [work directory, default build-package]
#
# Cross-builds tavrin32.dll and tavrin64.dll as Release builds (no symbols or debug
# information) in <work>/dll-i686 and <work>/dll-x86_64, then writes
#   <work>/tavrin-video-<version>-windows/      the two DLLs, tavrin.inf, install.cmd,
#                                               uninstall.cmd, README.txt, LICENSE.txt,
#                                               SHA256SUMS
#   <work>/tavrin-video-<version>-windows.zip   that folder, packed
#   <work>/dll-sizes.txt                        each DLL's size (also on standard error)
# and prints the zip's path. Exits 1 with the build's log when a build fails, 2 when the
# MinGW-w64 cross compilers are missing (scripts/install-deps.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build-package}" && cd "${1:-$root/build-package}" && pwd)

for a in i686 x86_64; do
    if ! command -v "$a-w64-mingw32-g++" >/dev/null; then
        echo "package-windows: $a-w64-mingw32-g++ not found (install g++-mingw-w64)" >&2
        exit 2
    fi
done

for a in i686 x86_64; do
    log=$work/build-$a.log
    echo "building the $a driver (Release)"
    if ! { cmake -S "$root" -B "$work/dll-$a" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$a.cmake" &&
        cmake --build "$work/dll-$a" --target tavrin; } >"$log" 2>&1; then
        tail -40 "$log" >&2
        echo "package-windows: the $a build failed (log: $log)" >&2
        exit 1
    fi
done

# The version the build wrote into the INF is the one the DLLs report.
inf=$work/dll-i686/tavrin.inf
version=$(sed -n 's/^HKLM, %Uninstall%, "DisplayVersion", 0x00000000, "\(.*\)"$/\1/p' "$inf")
if [ -z "$version" ]; then
    echo "package-windows: no version in $inf" >&2
    exit 1
fi
name=tavrin-video-$version-windows
stage=$work/$name
rm -rf "$stage" "$stage.zip"
mkdir -p "$stage"
cp "$work/dll-i686/tavrin32.dll" "$work/dll-x86_64/tavrin64.dll" "$inf" \
    "$work/dll-i686/install.cmd" "$work/dll-i686/uninstall.cmd" "$stage/"
# Windows' Notepad of older versions shows a file with bare line feeds as one line.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/install/README.txt" >"$stage/README.txt"
sed -e 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
(cd "$stage" && sha256sum tavrin32.dll tavrin64.dll tavrin.inf install.cmd uninstall.cmd \
    README.txt LICENSE.txt >SHA256SUMS)
(cd "$work" && cmake -E tar cf "$name.zip" --format=zip "$name")
# The sizes of what is installed, as the README quotes them: measured here, on this build.
for dll in tavrin32.dll tavrin64.dll; do
    bytes=$(stat -c %s "$stage/$dll")
    printf '%s: %d bytes (%s MB)\n' "$dll" "$bytes" "$(awk -v b="$bytes" 'BEGIN {printf "%.2f", b / 1048576}')"
done | tee "$work/dll-sizes.txt" >&2
echo "$stage.zip"
