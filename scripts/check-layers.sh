#!/bin/sh
# SPDX-License-Identifier: MIT
# The layers of src/ run driver -> codecs -> pixel, ui -> platform: a file includes headers
# of its own layer or of layers below it, never above. tools/ and plugins/ stand on the
# host: they include host/, the public tavrin/ headers, the two platform headers the
# host's calls take (platform/types.h, platform/bitmap.h) and their own folder (a plugin
# also plugins/common/), never another part of src/. Prints every include that breaks a
# rule and fails when there is one.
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
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
    from="${file%%/*}"
    fromRank=$(rank "$from")
    for inc in $(sed -n 's|^#include "\([a-z0-9_]*\)/.*"$|\1|p' "$src/$file" | sort -u); do
        [ "$inc" = "$from" ] && continue
        [ "$inc" = tavrin ] && continue  # the public header, below every layer
        toRank=$(rank "$inc")
        if [ "$toRank" -ge "$fromRank" ]; then
            echo "layer violation: src/$file includes $inc/"
            bad=1
        fi
    done
done
for top in tools plugins; do
    [ -d "$root/$top" ] || continue
    for file in $(cd "$root" && find "$top" -name '*.h' -o -name '*.c' -o -name '*.cpp' | sort); do
        for inc in $(sed -n 's|^#include "\([^"]*/[^"]*\)"$|\1|p' "$root/$file" | sort -u); do
            case "$inc" in
                host/* | tavrin/* | platform/types.h | platform/bitmap.h) continue ;;
                plugins/common/*) [ "$top" = plugins ] && continue ;;
                "${file%/*}"/*) continue ;;  # a folder below the file's own
            esac
            echo "layer violation: $file includes $inc"
            bad=1
        done
    done
done
exit $bad
