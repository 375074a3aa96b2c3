#!/bin/sh
# SPDX-License-Identifier: MIT
# Every folder's includes follow the rules of docs/architecture.md:
# - src/ runs driver -> codecs -> pixel, ui -> platform: a file includes headers of its own
#   layer or of layers below it, never above (the public tavrin/ headers sit below all).
# - host/ stands on the driver's entry point: driver/driver_proc.h, platform/ and tavrin/.
# - tools/ and plugins/ stand on the host: host/, tavrin/, the two platform headers the
#   host's calls take (platform/types.h, platform/bitmap.h) and their own folder (a plugin
#   also plugins/common/), never another part of src/.
# - tests/ and bench/ may include any of src/ (a module's own test or benchmark calls its
#   parts), host/ and tavrin/, never tools/ or plugins/; the command's unit tests
#   (tests/cli_*, linking tavrin_cli_lib) stand where tools/ stands instead, with the
#   command's headers.
# - fuzz/ as tests/; the target of the plugins' input (fuzz/plugin_*) also plugins/common/,
#   the target of the command's reading road (fuzz/cli_*) also the command's headers.
# - examples/ include only the public tavrin/ headers and the standard library.
# - win/ (programs under Wine) include tavrin/, host/, platform/, the dialogs' control
#   numbers (ui/resource.h), the shared test pictures (tests/test_pictures.h) and win/;
#   never a codec, the pixel pipeline or the driver's parts.
# An include without a folder names a header beside the file. Prints every include that
# breaks a rule and fails when there is one.
set -eu
src="${1:-$(dirname "$0")/../src}"
root="$src/.."
rank() {
    case "$1" in
        driver) echo 4 ;;
        codecs) echo 3 ;;
        pixel | ui) echo 2 ;;
        platform) echo 1 ;;
        *) echo 0 ;;
    esac
}
bad=0
violation() {
    echo "layer violation: $1 includes $2" >&2
    bad=$((bad + 1))
}
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
    from="${file%%/*}"
    fromRank=$(rank "$from")
    for inc in $(sed -n 's|^#include "\([a-z0-9_]*\)/.*"$|\1|p' "$src/$file" | sort -u); do
        [ "$inc" = "$from" ] && continue
        [ "$inc" = tavrin ] && continue  # the public header, below every layer
        toRank=$(rank "$inc")
        if [ "$toRank" -ge "$fromRank" ]; then
            violation "src/$file" "$inc/"
        fi
    done
done

# allowed TOP FILE INC: whether FILE (a path from the root, under TOP) may include "INC".
allowed() {
    top=$1 file=$2 inc=$3 dir=${2%/*}
    case "$inc" in
        */*) ;;
        *)
            [ -f "$root/$dir/$inc" ] && return 0
            case "$file" in
                tests/cli_* | fuzz/cli_*) [ -f "$root/tools/$inc" ] && return 0 ;;
            esac
            return 1
            ;;
    esac
    case "$inc" in
        tavrin/*) return 0 ;;
    esac
    case "$top" in
        tools | plugins)
            case "$inc" in
                host/* | platform/types.h | platform/bitmap.h | "$dir"/*) return 0 ;;
                plugins/common/*) [ "$top" = plugins ] && return 0 ;;
            esac
            ;;
        host)
            case "$inc" in
                host/* | platform/* | driver/driver_proc.h) return 0 ;;
            esac
            ;;
        tests | bench | fuzz)
            case "$file" in
                tests/cli_*)
                    case "$inc" in
                        host/* | platform/types.h | platform/bitmap.h) return 0 ;;
                    esac
                    return 1
                    ;;
                fuzz/plugin_*)
                    case "$inc" in plugins/common/*) return 0 ;; esac
                    ;;
            esac
            case "$inc" in
                "$top"/* | host/* | driver/* | codecs/* | pixel/* | ui/* | platform/*) return 0 ;;
            esac
            ;;
        win)
            case "$inc" in
                win/* | host/* | platform/* | ui/resource.h | tests/test_pictures.h) return 0 ;;
            esac
            ;;
    esac
    return 1
}
for top in host tools plugins tests bench fuzz examples win; do
    [ -d "$root/$top" ] || continue
    for file in $(cd "$root" && find "$top" -name '*.h' -o -name '*.c' -o -name '*.cpp' | sort); do
        for inc in $(sed -n 's|^#include "\([^"]*\)".*$|\1|p' "$root/$file" | sort -u); do
            allowed "$top" "$file" "$inc" || violation "$file" "$inc"
        done
        [ "$top" = examples ] || continue
        # An example is what a program outside the tree writes: the public headers and
        # the standard library only.
        for inc in $(sed -n 's|^#include <\([^>]*/[^>]*\)>.*$|\1|p' "$root/$file" | sort -u); do
            case "$inc" in
                tavrin/*) ;;
                *) violation "$file" "<$inc>" ;;
            esac
        done
    done
done
if [ "$bad" -ne 0 ]; then
    echo "check-layers: $bad include(s) break the layers of docs/architecture.md" >&2
    exit 1
fi
