#!/bin/sh
# The layers of src/ run driver -> codecs -> pixel, ui -> platform: a file includes headers
# of its own layer or of layers below it, never above. Prints every include that goes up
# (or sideways between pixel/ and ui/) and fails when there is one.
set -eu
src="${1:-$(dirname "$0")/../src}"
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
exit $bad
