#!/usr/bin/env bash
# Windows tests of the library's windows and of its installation, run under Wine with
# a virtual display (Xvfb).
#
#   scripts/wine-ui-test.sh ui32|ui64|install|install32 [build directory]
#
#   ui32, ui64  cross-build the driver DLL and the GUI test program (win/ui) for the
#               given width, run the program: ICConfigure with a real owner window
#               while a second thread scrolls the dialog and reads it back, ICAbout on
#               every codec. The captures of the dialog and of the TRQ4 about box are
#               saved as PNG in <build>/artifacts/.
#   install     installs both DLLs into a 64-bit prefix with install/tavrin.inf and
#               install/install.cmd, checks files, both registry views and what 32- and
#               64-bit programs find (ICInfo, ICOpen without ICInstall), adds the raw
#               handlers over a system handler, then uninstalls and checks that
#               everything is gone and the system's handler is back.
#   install32   the same on a 32-bit Windows (a 32-bit prefix): the 32-bit driver only,
#               in System32 and the one registry view.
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
    install32) arches=(i686) ;;
    *)
        echo "usage: $0 ui32|ui64|install|install32 [build directory]" >&2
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
# A 64-bit Windows (with its 32-bit part) for everything but install32.
export WINEPREFIX=$work/prefix
prefix_arch=win64
loader=$wine64
if [ "$mode" = install32 ]; then
    export WINEPREFIX=$work/prefix32
    prefix_arch=win32
    loader=wine
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX"
        WINEARCH=$prefix_arch timeout 300 "$loader" wineboot -i >/dev/null 2>&1 || true
        # Wine draws the window frames itself, so captions appear without a window manager.
        "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        wineserver -w
    fi
) 9>"$WINEPREFIX.lock"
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
cp "$root/install/tavrin.inf" "$root/install/install.cmd" "$root/install/uninstall.cmd" "$stage/"
for a in "${arches[@]}"; do cp "$(dll_of "$a")" "$stage/"; done
inf=$(winpath "$stage/tavrin.inf")
sys32=$WINEPREFIX/drive_c/windows/system32
wow64=$WINEPREFIX/drive_c/windows/syswow64
key64='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
key32='HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\Drivers32'
ours64='HKLM\Software\Tavrin Video'
ours32='HKLM\Software\Wow6432Node\Tavrin Video'
failures=0
# One Wine server for the whole run (no window is shown here, so no display either).
unset DISPLAY
wineserver -p >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

check() {
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# The system's own rundll32 (the 64-bit one on 64-bit Windows), as an administrator
# would run it.
section() {
    listing=()
    "$loader" rundll32 setupapi.dll,InstallHinfSection "$1" 128 "$inf" >/dev/null 2>&1 || true
}
script() {
    listing=()
    local name=$1
    shift
    "$loader" cmd /c "$(winpath "$stage/$name")" "$@" >/dev/null 2>&1 || true
}
regcmd() { listing=(); "$loader" reg "$@" >/dev/null 2>&1 || true; }

# Registry keys are read once after each change (every reg run costs half a second).
declare -A listing
fill() { [ -n "${listing[$1]+x}" ] || listing[$1]=$("$loader" reg query "$1" 2>/dev/null | tr -d '\r'); }
# The value of a registry entry, or nothing.
value() {
    printf '%s\n' "${listing[$1]}" |
        awk -v name="$2" 'tolower($1) == tolower(name) && $2 == "REG_SZ" {print $3}'
}
has_value() { fill "$1" && [ "$(value "$1" "$2")" = "$3" ]; }
no_value() { fill "$1" && [ -z "$(value "$1" "$2")" ]; }
no_key() { ! "$loader" reg query "$1" >/dev/null 2>&1; }

programs() {
    local a
    for a in "${arches[@]}"; do
        local out rc=0
        out=$(env -u DISPLAY wine "$(prog_of "$a")" installed "$@" 2>&1) || rc=$?
        printf '%s\n' "$out" | sed 's/^/   /'
        check "$(bits_of "$a")-bit program finds what is installed ($*)" test "$rc" = 0
    done
}

# Windows' own handler for one raw format, as the system would have it: vidc.i420 is
# taken by a driver of the system, vidc.yuy2 and vidc.yvu9 are free.
system_i420=iyuv_32.dll
raw_state() {
    local state=$1
    if [ "$state" = ours ]; then
        for h in i420 yuy2 yvu9; do
            check "vidc.$h -> tavrin64.dll in the 64-bit view" has_value "$key64" "vidc.$h" tavrin64.dll
            check "vidc.$h -> tavrin32.dll in the 32-bit view" has_value "$key32" "vidc.$h" tavrin32.dll
        done
    else
        check "vidc.i420 is the system's own in the 64-bit view" has_value "$key64" vidc.i420 $system_i420
        check "vidc.i420 is the system's own in the 32-bit view" has_value "$key32" vidc.i420 $system_i420
        for h in yuy2 yvu9; do
            check "no vidc.$h in the 64-bit view" no_value "$key64" "vidc.$h"
            check "no vidc.$h in the 32-bit view" no_value "$key32" "vidc.$h"
        done
    fi
}

if [ "$mode" = install32 ]; then
    echo "-- clearing what an earlier run may have left, then the system's own handler"
    script uninstall.cmd
    section DefaultUninstall
    regcmd add "$key64" /v vidc.i420 /d $system_i420 /f
    for h in yuy2 yvu9; do regcmd delete "$key64" /v "vidc.$h" /f; done
    programs no

    echo "-- the INF's DefaultInstall on 32-bit Windows"
    section DefaultInstall
    check "tavrin32.dll copied to System32" cmp -s "$sys32/tavrin32.dll" "$stage/tavrin32.dll"
    check "no tavrin64.dll in System32" test ! -e "$sys32/tavrin64.dll"
    check "vidc.trq4 -> tavrin32.dll" has_value "$key64" vidc.trq4 tavrin32.dll
    check "vidc.i420 is the system's own" has_value "$key64" vidc.i420 $system_i420
    programs yes raw no

    echo "-- install.cmd raw"
    script install.cmd raw
    for h in i420 yuy2 yvu9; do
        check "vidc.$h -> tavrin32.dll" has_value "$key64" "vidc.$h" tavrin32.dll
    done
    check "the replaced vidc.i420 is kept" has_value "$ours64\\Replaced handlers" vidc.i420 $system_i420
    programs yes raw yes

    echo "-- uninstall.cmd"
    script uninstall.cmd
    check "tavrin32.dll removed from System32" test ! -e "$sys32/tavrin32.dll"
    check "vidc.trq4 removed" no_value "$key64" vidc.trq4
    check "vidc.i420 is the system's own again" has_value "$key64" vidc.i420 $system_i420
    check "no vidc.yuy2" no_value "$key64" vidc.yuy2
    check "no vidc.yvu9" no_value "$key64" vidc.yvu9
    check "our own key removed" no_key "$ours64"
    programs no

    regcmd delete "$key64" /v vidc.i420 /f
    echo "$failures failed"
    [ "$failures" = 0 ]
    exit
fi

echo "-- clearing what an earlier run may have left, then the system's own handler"
script uninstall.cmd
section DefaultUninstall
for view in /reg:64 /reg:32; do
    regcmd add "$key64" /v vidc.i420 /d $system_i420 /f $view
    for h in yuy2 yvu9; do regcmd delete "$key64" /v "vidc.$h" /f $view; done
done
raw_state system
programs no

echo "-- the INF's DefaultInstall"
section DefaultInstall
check "tavrin64.dll copied to System32" cmp -s "$sys32/tavrin64.dll" "$stage/tavrin64.dll"
check "tavrin32.dll copied to SysWOW64" cmp -s "$wow64/tavrin32.dll" "$stage/tavrin32.dll"
check "no tavrin32.dll in System32" test ! -e "$sys32/tavrin32.dll"
check "vidc.trq4 -> tavrin64.dll in the 64-bit view" has_value "$key64" vidc.trq4 tavrin64.dll
check "vidc.trq4 -> tavrin32.dll in the 32-bit view" has_value "$key32" vidc.trq4 tavrin32.dll
raw_state system
programs yes raw no

echo "-- install.cmd raw (twice: a repeated install keeps the replaced entry)"
script install.cmd raw
script install.cmd raw
raw_state ours
check "the replaced vidc.i420 is kept (64-bit view)" has_value "$ours64\\Replaced handlers" vidc.i420 $system_i420
check "the replaced vidc.i420 is kept (32-bit view)" has_value "$ours32\\Replaced handlers" vidc.i420 $system_i420
check "vidc.trq4 still registered" has_value "$key64" vidc.trq4 tavrin64.dll
programs yes raw yes

echo "-- uninstall.cmd"
script uninstall.cmd
raw_state system
check "tavrin64.dll removed from System32" test ! -e "$sys32/tavrin64.dll"
check "tavrin32.dll removed from SysWOW64" test ! -e "$wow64/tavrin32.dll"
check "vidc.trq4 removed from the 64-bit view" no_value "$key64" vidc.trq4
check "vidc.trq4 removed from the 32-bit view" no_value "$key32" vidc.trq4
check "our own key removed (64-bit view)" no_key "$ours64"
check "our own key removed (32-bit view)" no_key "$ours32"
programs no

echo "-- install.cmd (without raw), then the INF's DefaultUninstall"
script install.cmd
check "vidc.trq4 -> tavrin64.dll in the 64-bit view" has_value "$key64" vidc.trq4 tavrin64.dll
raw_state system
section DefaultUninstall
check "vidc.trq4 removed again" no_value "$key64" vidc.trq4
check "tavrin64.dll removed again" test ! -e "$sys32/tavrin64.dll"

for view in /reg:64 /reg:32; do regcmd delete "$key64" /v vidc.i420 /f $view; done
echo "$failures failed"
[ "$failures" = 0 ]
