#!/usr/bin/env bash
# Windows tests of the library's windows and of its installation, run under Wine with
# a virtual display (Xvfb).
#
#   scripts/wine-ui-test.sh ui32|ui64|install [build directory]
#
#   ui32, ui64  cross-build the driver DLL and the GUI test program (win/ui) for the
#               given width, run the program: ICConfigure with a real owner window
#               while a second thread scrolls the dialog and reads it back, ICAbout on
#               every codec. The captures of the dialog and of the TRQ4 about box are
#               saved as PNG in <build>/artifacts/.
#   install     installs both DLLs with install/tavrin.inf into a 64-bit prefix, checks
#               files, registry views and what 32- and 64-bit programs find (ICInfo,
#               ICOpen without ICInstall), installs and removes the raw handlers, then
#               uninstalls and checks that everything is gone.
#
# Exits 77 (skipped) with a message when wine, xvfb-run or the MinGW-w64 tools are
# missing; 0 when every check passed, 1 otherwise.
set -euo pipefail

mode=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${2:-$root/build}" && cd "${2:-$root/build}" && pwd)
work=$build/wine-ui
artifacts=$build/artifacts

skip() {
    echo "SKIPPED: $*"
    exit 77
}
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 not found: $2"; }

case "$mode" in
    ui32) arches=(i686) ;;
    ui64) arches=(x86_64) ;;
    install) arches=(i686 x86_64) ;;
    *)
        echo "usage: $0 ui32|ui64|install [build directory]" >&2
        exit 2
        ;;
esac

# ---- tools ----------------------------------------------------------------------------
need wine "install wine (wine, wine32 and wine64)"
need xvfb-run "install xvfb for a virtual display"
need cmake "install cmake"
need ninja "install ninja-build"
for a in "${arches[@]}"; do
    need "$a-w64-mingw32-g++" "install the MinGW-w64 cross compilers (g++-mingw-w64)"
    need "$a-w64-mingw32-windres" "install binutils-mingw-w64"
done
wine64=$(command -v wine64 || true)
[ -z "$wine64" ] && [ -x /usr/lib/wine/wine64 ] && wine64=/usr/lib/wine/wine64
[ -n "$wine64" ] || skip "the 64-bit Wine loader (wine64) not found"
if [ "$mode" != ui64 ]; then
    [ -x /usr/lib/wine/wine ] || command -v wine32 >/dev/null 2>&1 ||
        [ -e /usr/lib/i386-linux-gnu/wine ] || skip "32-bit Wine (wine32) not found"
fi

# ---- builds ----------------------------------------------------------------------------
mkdir -p "$work" "$artifacts"

toolchain() {
    local a=$1 file=$root/cmake/toolchain-mingw-$1.cmake
    if [ ! -f "$file" ]; then
        file=$work/toolchain-$a.cmake
        cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $a)
set(CMAKE_C_COMPILER $a-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER $a-w64-mingw32-g++)
set(CMAKE_RC_COMPILER $a-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$a-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
    fi
    echo "$file"
}

bits_of() { [ "$1" = x86_64 ] && echo 64 || echo 32; }

build_arch() {
    local a=$1 tc log=$work/build-$1.log
    tc=$(toolchain "$a")
    echo "building the $(bits_of "$a")-bit driver and test program"
    if ! { cmake -S "$root" -B "$work/dll-$a" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$tc" &&
        cmake --build "$work/dll-$a" --target tavrin &&
        cmake -S "$root/win/ui" -B "$work/prog-$a" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$tc" &&
        cmake --build "$work/prog-$a"; } >"$log" 2>&1; then
        tail -40 "$log"
        echo "FAIL cross build for $a (log: $log)"
        exit 1
    fi
}
for a in "${arches[@]}"; do build_arch "$a"; done

# ---- the Wine prefix -------------------------------------------------------------------
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX"
        WINEARCH=win64 timeout 300 "$wine64" wineboot -i >/dev/null 2>&1 || true
        # Wine draws the window frames itself, so captions appear without a window manager.
        "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        wineserver -w
    fi
) 9>"$work/prefix.lock"
[ -f "$WINEPREFIX/system.reg" ] || { echo "FAIL could not create the Wine prefix"; exit 1; }

# Runs a command (and the Wine server it starts) on a fresh virtual display.
on_display() {
    timeout 180 xvfb-run -a -s "-screen 0 1024x768x24" sh -c '"$@"; rc=$?; wineserver -k 2>/dev/null; exit $rc' sh "$@"
}

dll_of() { echo "$work/dll-$1/tavrin$(bits_of "$1").dll"; }
prog_of() { echo "$work/prog-$1/tavrin_ui_test$(bits_of "$1").exe"; }

# ---- ui --------------------------------------------------------------------------------
if [ "$mode" = ui32 ] || [ "$mode" = ui64 ]; then
    a=${arches[0]}
    bits=$(bits_of "$a")
    out=$work/capture-$bits
    rm -rf "$out" && mkdir -p "$out"
    rc=0
    on_display wine "$(prog_of "$a")" ui "$(winpath "$(dll_of "$a")")" "$(winpath "$out")" || rc=$?
    for pair in dialog:configure-dialog about:about-box; do
        src=$out/${pair%%:*}.bmp
        dst=$artifacts/${pair#*:}-$bits
        [ -f "$src" ] || continue
        if command -v convert >/dev/null 2>&1; then
            convert "$src" "$dst.png" && echo "artifact: $dst.png"
        else
            cp "$src" "$dst.bmp" && echo "artifact: $dst.bmp (imagemagick not found, kept as BMP)"
        fi
    done
    exit "$rc"
fi

# ---- install ---------------------------------------------------------------------------
stage=$work/stage
rm -rf "$stage" && mkdir -p "$stage"
cp "$root/install/tavrin.inf" "$stage/"
cp "$(dll_of i686)" "$(dll_of x86_64)" "$stage/"
inf=$(winpath "$stage/tavrin.inf")
sys32=$WINEPREFIX/drive_c/windows/system32
wow64=$WINEPREFIX/drive_c/windows/syswow64
key64='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
key32='HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\Drivers32'
failures=0

check() {
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# The system's 64-bit rundll32, as an administrator would run it on 64-bit Windows.
section() {
    "$wine64" rundll32 setupapi.dll,InstallHinfSection "$1" 128 "$inf" >/dev/null 2>&1 || true
    wineserver -w
}

# The value of a Drivers32 entry in one registry view, or nothing.
value() {
    "$wine64" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v name="$2" 'tolower($1) == tolower(name) && $2 == "REG_SZ" {print $3}'
}
has_value() { [ "$(value "$1" "$2")" = "$3" ]; }
no_value() { [ -z "$(value "$1" "$2")" ]; }

programs() {
    local a
    for a in i686 x86_64; do
        local out rc=0
        out=$(on_display wine "$(prog_of "$a")" installed "$@" 2>&1) || rc=$?
        printf '%s\n' "$out" | sed 's/^/   /'
        check "$(bits_of "$a")-bit program finds what is installed ($*)" test "$rc" = 0
    done
}

raw_values() {
    local h state=$1
    for h in i420 yuy2 yvu9; do
        if [ "$state" = yes ]; then
            check "vidc.$h -> tavrin64.dll in the 64-bit view" has_value "$key64" "vidc.$h" tavrin64.dll
            check "vidc.$h -> tavrin32.dll in the 32-bit view" has_value "$key32" "vidc.$h" tavrin32.dll
        else
            check "no vidc.$h of ours in the 64-bit view" no_value "$key64" "vidc.$h"
            check "no vidc.$h of ours in the 32-bit view" no_value "$key32" "vidc.$h"
        fi
    done
}

echo "-- clearing what an earlier run may have left"
section RawUninstall
section DefaultUninstall
programs no

echo "-- DefaultInstall"
section DefaultInstall
check "tavrin64.dll copied to System32" cmp -s "$sys32/tavrin64.dll" "$stage/tavrin64.dll"
check "tavrin32.dll copied to SysWOW64" cmp -s "$wow64/tavrin32.dll" "$stage/tavrin32.dll"
check "no tavrin32.dll in System32" test ! -e "$sys32/tavrin32.dll"
check "vidc.trq4 -> tavrin64.dll in the 64-bit view" has_value "$key64" vidc.trq4 tavrin64.dll
check "vidc.trq4 -> tavrin32.dll in the 32-bit view" has_value "$key32" vidc.trq4 tavrin32.dll
raw_values no
programs yes raw no

echo "-- RawInstall"
section RawInstall
raw_values yes
programs yes raw yes

echo "-- RawUninstall"
section RawUninstall
raw_values no
check "vidc.trq4 stays registered" has_value "$key64" vidc.trq4 tavrin64.dll
programs yes raw no

echo "-- DefaultUninstall"
section DefaultUninstall
check "tavrin64.dll removed from System32" test ! -e "$sys32/tavrin64.dll"
check "tavrin32.dll removed from SysWOW64" test ! -e "$wow64/tavrin32.dll"
check "vidc.trq4 removed from the 64-bit view" no_value "$key64" vidc.trq4
check "vidc.trq4 removed from the 32-bit view" no_value "$key32" vidc.trq4
programs no

echo "$failures failed"
[ "$failures" = 0 ]
