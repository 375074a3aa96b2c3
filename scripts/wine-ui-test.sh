#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
#   install     checks the installable DLLs (Release builds without symbols or debug
#               information, GUI subsystem); installs both into a 64-bit prefix with the
#               INF and install.cmd the build writes, checks files, both registry views,
#               what 32- and 64-bit programs find (ICInfo, ICOpen without ICInstall, the
#               version resource of the installed DLL, the uninstall entry), adds the raw
#               handlers over a system handler, then uninstalls (uninstall.cmd, the
#               uninstall entry's command) and checks that everything is gone and the
#               system's handler is back. install.cmd with a DLL missing, without the
#               right to write the system folder, or when a DLL cannot be copied, must
#               fail at once with a message.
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
# What a user copies to Windows: the Release DLLs, and the INF and scripts the build
# writes next to them. On 64-bit Windows, the release package itself, unpacked
# (scripts/package-windows.sh, over the builds above); its checksums must hold.
stage=$work/stage
rm -rf "$stage" && mkdir -p "$stage"
if [ "$mode" = install ]; then
    zip=$("$root/scripts/package-windows.sh" "$work" | tail -1)
    (cd "$stage" && cmake -E tar xf "$zip")
    stage=$(echo "$stage"/tavrin-video-*-windows)
    if ! (cd "$stage" && sha256sum --quiet -c SHA256SUMS); then
        echo "FAIL the release package's checksums"
        exit 1
    fi
    for f in tavrin32.dll tavrin64.dll tavrin.inf install.cmd uninstall.cmd README.txt LICENSE.txt; do
        [ -s "$stage/$f" ] || { echo "FAIL the release package has no $f"; exit 1; }
    done
    for a in "${arches[@]}"; do
        cmp -s "$(dll_of "$a")" "$stage/$(basename "$(dll_of "$a")")" ||
            { echo "FAIL the package's DLL differs from the build's ($a)"; exit 1; }
    done
    echo "ok   the release package holds every file, with its checksums"
else
    cp "$work/dll-${arches[0]}/tavrin.inf" "$work/dll-${arches[0]}/install.cmd" \
        "$work/dll-${arches[0]}/uninstall.cmd" "$stage/"
    for a in "${arches[@]}"; do cp "$(dll_of "$a")" "$stage/"; done
fi
inf=$(winpath "$stage/tavrin.inf")
version=$(sed -n 's/^HKLM, %Uninstall%, "DisplayVersion", 0x00000000, "\(.*\)"$/\1/p' "$stage/tavrin.inf")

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
trap 'unlock_system_folder; wineserver -k 2>/dev/null || true' EXIT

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
# Runs one of the scripts from a folder (the stage unless told) with the system's cmd;
# its output goes to $said, its exit code to $code. Nothing may wait for an answer.
said=
code=0
script_in() {
    listing=()
    local dir=$1 name=$2
    shift 2
    code=0
    # Through a file: the Wine services the first program starts keep a pipe open.
    timeout 120 "$loader" cmd /c "$(winpath "$dir/$name")" "$@" </dev/null >"$work/said" 2>&1 ||
        code=$?
    said=$(tr -d '\r' <"$work/said")
}
script() { script_in "$stage" "$@"; }
said_has() { printf '%s\n' "$said" | grep -qF -- "$1"; }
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

# What the uninstall entry of Apps & features runs, from the program of the system's
# own width, as Apps & features would.
uninstall_entry() {
    listing=()
    local a=${arches[${#arches[@]} - 1]} rc=0
    timeout 300 env -u DISPLAY wine "$(prog_of "$a")" uninstall-entry </dev/null >"$work/said" 2>&1 ||
        rc=$?
    tr -d '\r' <"$work/said" | sed 's/^/   /'
    check "the uninstall entry's command removes the codec (exit code $rc)" test "$rc" = 0
}

entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrin Video'
kept="$WINEPREFIX/drive_c/Program Files/Tavrin Video"

# After a refused install: no file, no registration, no entry, no kept folder.
nothing_installed() {
    check "no driver file in System32" test ! -e "$sys32/tavrin32.dll" -a ! -e "$sys32/tavrin64.dll"
    [ "$mode" = install32 ] || check "no driver file in SysWOW64" test ! -e "$wow64/tavrin32.dll"
    check "no vidc.trq4" no_value "$key64" vidc.trq4
    check "no uninstall entry" no_key "$entry"
    check "no kept folder" test ! -e "$kept"
}

# Makes the system folder unwritable, as it is to a user who is not an administrator
# (file modes do not stop root: the immutable attribute does).
lock_system_folder() {
    if [ "$(id -u)" = 0 ]; then chattr +i "$sys32" 2>/dev/null; else chmod a-w "$sys32"; fi
}
unlock_system_folder() {
    chattr -i "$sys32" 2>/dev/null
    chmod u+w "$sys32" 2>/dev/null || true
}

# install.cmd refuses at once, with a message, and changes nothing: with a driver file
# missing from its folder (setupapi would wait for a disk that never comes), and
# without the right to write the system folder.
refusals() {
    local dll missing=$work/stage-missing
    for dll in "$@"; do
        echo "-- install.cmd without $dll next to it"
        rm -rf "$missing" && cp -r "$stage" "$missing" && rm "$missing/$dll"
        script_in "$missing" install.cmd
        printf '%s\n' "$said" | sed 's/^/   /'
        check "install.cmd fails at once with exit code 1 (got $code)" test "$code" = 1
        check "install.cmd says \"$dll not found\"" said_has "$dll not found"
        nothing_installed
    done
    echo "-- install.cmd without the right to write the system folder"
    if ! lock_system_folder; then
        echo "skip the system folder cannot be made read-only here"
        return
    fi
    script install.cmd
    unlock_system_folder
    printf '%s\n' "$said" | sed 's/^/   /'
    check "install.cmd fails with exit code 1 (got $code)" test "$code" = 1
    check "install.cmd says to run it as an administrator" said_has "as an administrator"
    nothing_installed
}

# uninstall.cmd with nothing of ours installed says so and changes nothing.
uninstall_nothing() {
    echo "-- uninstall.cmd with nothing installed"
    script uninstall.cmd
    printf '%s\n' "$said" | sed 's/^/   /'
    check "uninstall.cmd exits with 0 (got $code)" test "$code" = 0
    check "uninstall.cmd says nothing is installed" said_has "Tavrin Video is not installed"
}

# The two DLLs swapped, each under the other's name: install.cmd sees that each is built
# for the other processor and refuses before changing anything.
swapped_pair() {
    local swapped=$work/stage-swapped
    echo "-- install.cmd with tavrin32.dll and tavrin64.dll swapped"
    rm -rf "$swapped" && cp -r "$stage" "$swapped"
    mv "$swapped/tavrin32.dll" "$swapped/tavrin.tmp"
    mv "$swapped/tavrin64.dll" "$swapped/tavrin32.dll"
    mv "$swapped/tavrin.tmp" "$swapped/tavrin64.dll"
    script_in "$swapped" install.cmd
    printf '%s\n' "$said" | sed 's/^/   /'
    check "install.cmd fails at once with exit code 1 (got $code)" test "$code" = 1
    check "install.cmd says tavrin32.dll is not the 32-bit driver" \
        said_has "tavrin32.dll is not the 32-bit driver"
    check "install.cmd says tavrin64.dll is not the 64-bit driver" \
        said_has "tavrin64.dll is not the 64-bit driver"
    nothing_installed
}

# A driver file that cannot be put in place (a folder of its name holds the spot):
# install.cmd sees that setupapi did not copy it, says so and fails; uninstall.cmd then
# removes the rest.
copy_failure() {
    local dll=$1
    echo "-- install.cmd when $dll cannot be copied"
    mkdir "$sys32/$dll"
    script install.cmd
    rmdir "$sys32/$dll"
    printf '%s\n' "$said" | sed 's/^/   /'
    check "install.cmd fails with exit code 1 (got $code)" test "$code" = 1
    check "install.cmd says \"$dll was not copied\"" said_has "$dll was not copied"
    script uninstall.cmd
    check "uninstall.cmd removes the rest (exit code $code)" test "$code" = 0
    all_removed
}

# uninstall.cmd without the right to write the system folder refuses and removes nothing.
uninstall_refused() {
    local dll=$1
    echo "-- uninstall.cmd without the right to write the system folder"
    if ! lock_system_folder; then
        echo "skip the system folder cannot be made read-only here"
        return
    fi
    script uninstall.cmd
    unlock_system_folder
    printf '%s\n' "$said" | sed 's/^/   /'
    check "uninstall.cmd fails with exit code 1 (got $code)" test "$code" = 1
    check "uninstall.cmd says to run it as an administrator" said_has "as an administrator"
    check "$dll still in System32" test -e "$sys32/$dll"
    check "the uninstall entry is still there" has_value "$entry" DisplayVersion "$version"
}

# install.cmd succeeded and said what it installed, and where.
install_said() {
    printf '%s\n' "$said" | sed 's/^/   /'
    check "install.cmd exits with 0 (got $code)" test "$code" = 0
    check "install.cmd names the version it installed" said_has "Tavrin Video $version installed:"
    local line
    for line in "$@" 'C:\Program Files\Tavrin Video\tavrin.inf and uninstall.cmd'; do
        check "install.cmd says: $line" said_has "$line"
    done
}

# Everything a full uninstall removes is gone (the raw entries are checked by the caller).
all_removed() {
    check "no tavrin64.dll in System32" test ! -e "$sys32/tavrin64.dll"
    check "no tavrin32.dll in System32" test ! -e "$sys32/tavrin32.dll"
    [ "$mode" = install32 ] || check "no tavrin32.dll in SysWOW64" test ! -e "$wow64/tavrin32.dll"
    check "vidc.trq4 removed" no_value "$key64" vidc.trq4
    check "our own key removed" no_key "$ours64"
    check "the uninstall entry removed" no_key "$entry"
    check "the kept folder removed" test ! -e "$kept"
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

# The installable DLLs: Release builds without symbols or debug information, for the
# GUI subsystem.
stripped() {
    local sections symbols
    sections=$("$1-w64-mingw32-objdump" -h "$2") && symbols=$("$1-w64-mingw32-nm" "$2" 2>&1 || true)
    [[ $sections != *.debug_* && $symbols == *"no symbols"* ]]
}
gui() {
    local headers
    headers=$("$1-w64-mingw32-objdump" -p "$2") && [[ $headers == *"(Windows GUI)"* ]]
}
for a in "${arches[@]}"; do
    dll=$(dll_of "$a")
    echo "size $(basename "$dll"): $(stat -c %s "$dll") bytes"
    check "$(basename "$dll") has no symbols or debug information" stripped "$a" "$dll"
    check "$(basename "$dll") is for the GUI subsystem" gui "$a" "$dll"
done

if [ "$mode" = install32 ]; then
    echo "-- clearing what an earlier run may have left, then the system's own handler"
    script uninstall.cmd
    section DefaultUninstall
    rm -rf "$kept"
    regcmd add "$key64" /v vidc.i420 /d $system_i420 /f
    for h in yuy2 yvu9; do regcmd delete "$key64" /v "vidc.$h" /f; done
    programs no
    uninstall_nothing

    refusals tavrin32.dll
    copy_failure tavrin32.dll

    echo "-- the INF's DefaultInstall on 32-bit Windows"
    section DefaultInstall
    check "tavrin32.dll copied to System32" cmp -s "$sys32/tavrin32.dll" "$stage/tavrin32.dll"
    check "no tavrin64.dll in System32" test ! -e "$sys32/tavrin64.dll"
    check "vidc.trq4 -> tavrin32.dll" has_value "$key64" vidc.trq4 tavrin32.dll
    check "vidc.i420 is the system's own" has_value "$key64" vidc.i420 $system_i420
    programs yes raw no

    echo "-- install.cmd raw"
    script install.cmd raw
    install_said 'C:\windows\System32\tavrin32.dll' 'vidc.i420, vidc.yuy2 and vidc.yvu9'
    for h in i420 yuy2 yvu9; do
        check "vidc.$h -> tavrin32.dll" has_value "$key64" "vidc.$h" tavrin32.dll
    done
    check "the replaced vidc.i420 is kept" has_value "$ours64\\Replaced handlers" vidc.i420 $system_i420
    programs yes raw yes

    echo "-- uninstall.cmd"
    script uninstall.cmd
    printf '%s\n' "$said" | sed 's/^/   /'
    check "uninstall.cmd exits with 0 (got $code)" test "$code" = 0
    all_removed
    check "vidc.i420 is the system's own again" has_value "$key64" vidc.i420 $system_i420
    check "no vidc.yuy2" no_value "$key64" vidc.yuy2
    check "no vidc.yvu9" no_value "$key64" vidc.yvu9
    programs no

    echo "-- install.cmd raw, then the uninstall entry's command"
    script install.cmd raw
    check "install.cmd exits with 0 (got $code)" test "$code" = 0
    uninstall_entry
    all_removed
    check "vidc.i420 is the system's own again" has_value "$key64" vidc.i420 $system_i420
    check "no vidc.yuy2" no_value "$key64" vidc.yuy2

    regcmd delete "$key64" /v vidc.i420 /f
    echo "$failures failed"
    [ "$failures" = 0 ]
    exit
fi

echo "-- clearing what an earlier run may have left, then the system's own handler"
script uninstall.cmd
section DefaultUninstall
rm -rf "$kept"
for view in /reg:64 /reg:32; do
    regcmd add "$key64" /v vidc.i420 /d $system_i420 /f $view
    for h in yuy2 yvu9; do regcmd delete "$key64" /v "vidc.$h" /f $view; done
done
raw_state system
programs no
uninstall_nothing

refusals tavrin64.dll tavrin32.dll
swapped_pair
copy_failure tavrin64.dll

echo "-- the INF's DefaultInstall"
section DefaultInstall
check "tavrin64.dll copied to System32" cmp -s "$sys32/tavrin64.dll" "$stage/tavrin64.dll"
check "tavrin32.dll copied to SysWOW64" cmp -s "$wow64/tavrin32.dll" "$stage/tavrin32.dll"
check "no tavrin32.dll in System32" test ! -e "$sys32/tavrin32.dll"
check "vidc.trq4 -> tavrin64.dll in the 64-bit view" has_value "$key64" vidc.trq4 tavrin64.dll
check "vidc.trq4 -> tavrin32.dll in the 32-bit view" has_value "$key32" vidc.trq4 tavrin32.dll
check "tavrin.inf and uninstall.cmd kept in Program Files" \
    test -f "$kept/tavrin.inf" -a -f "$kept/uninstall.cmd"
raw_state system
programs yes raw no

echo "-- install.cmd raw (twice: a repeated install keeps the replaced entry)"
script install.cmd raw
script install.cmd raw
install_said 'C:\windows\System32\tavrin64.dll' 'C:\windows\SysWOW64\tavrin32.dll' \
    'vidc.i420, vidc.yuy2 and vidc.yvu9'
raw_state ours
check "the replaced vidc.i420 is kept (64-bit view)" has_value "$ours64\\Replaced handlers" vidc.i420 $system_i420
check "the replaced vidc.i420 is kept (32-bit view)" has_value "$ours32\\Replaced handlers" vidc.i420 $system_i420
check "vidc.trq4 still registered" has_value "$key64" vidc.trq4 tavrin64.dll
programs yes raw yes

uninstall_refused tavrin64.dll

echo "-- uninstall.cmd"
script uninstall.cmd
printf '%s\n' "$said" | sed 's/^/   /'
check "uninstall.cmd exits with 0 (got $code)" test "$code" = 0
check "uninstall.cmd says what it removed" said_has "Tavrin Video removed:"
raw_state system
all_removed
check "vidc.trq4 removed from the 32-bit view" no_value "$key32" vidc.trq4
check "our own key removed (32-bit view)" no_key "$ours32"
programs no

echo "-- install.cmd raw, then the uninstall entry's command, as Apps & features runs it"
script install.cmd raw
check "install.cmd exits with 0 (got $code)" test "$code" = 0
raw_state ours
uninstall_entry
raw_state system
all_removed
check "vidc.trq4 removed from the 32-bit view" no_value "$key32" vidc.trq4
programs no

echo "-- the INF's DefaultInstall, then its DefaultUninstall"
section DefaultInstall
check "vidc.trq4 -> tavrin64.dll in the 64-bit view" has_value "$key64" vidc.trq4 tavrin64.dll
section DefaultUninstall
check "vidc.trq4 removed again" no_value "$key64" vidc.trq4
check "tavrin64.dll removed again" test ! -e "$sys32/tavrin64.dll"
check "the uninstall entry removed again" no_key "$entry"
rm -rf "$kept"

for view in /reg:64 /reg:32; do regcmd delete "$key64" /v vidc.i420 /f $view; done
echo "$failures failed"
[ "$failures" = 0 ]
