#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a developer gets from `cmake --install`: the library with its soname, the public
# headers, tavrin.pc and the CMake package, installed to a temporary prefix; the example
# of examples/ built against them with pkg-config and with find_package, and run. Also
# the command's manual page and completions.
#   install_dev.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-dev.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failed=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; failed=$((failed + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
for tool in pkg-config cc readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# Only what installs under the prefix: the plugins go to their framework's folders.
components=(lib dev)
[ -x "$build/tools/tavrin" ] && components+=(cli)
for c in "${components[@]}"; do
  cmake --install "$build" --prefix "$prefix" --component "$c" >"$work/install-$c.log" ||
    { cat "$work/install-$c.log"; echo "FAIL cmake --install --component $c"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name tavrin.pc | head -1)")/..
libdir=$(cd "$libdir" && pwd)

check "libtavrin.so.0 is the soname" \
  sh -c "readelf -d '$libdir/libtavrin.so' | grep -q 'SONAME.*\[libtavrin.so.0\]'"
check "libtavrin.so -> libtavrin.so.0 -> the library" \
  test "$(readlink "$libdir/libtavrin.so")" = libtavrin.so.0 -a -f "$libdir/libtavrin.so.0"
check "the headers are installed" \
  test -f "$prefix/include/tavrin/driver.h" -a -f "$prefix/include/tavrin/messages.h"

# The headers compile as C89, C99 and C++ with every warning an error.
echo '#include <tavrin/driver.h>
#include <tavrin/messages.h>
int main(void) { return DRV_OPEN == 3 && ICM_TAVRIN_CORNER_CHECK == 0x4800 ? 0 : 1; }' >"$work/min.c"
for std in c89 c99; do
  check "the headers compile as $std" cc -std=$std -pedantic -Wall -Wextra -Werror \
    -I"$prefix/include" -c "$work/min.c" -o "$work/min-$std.o"
done
if command -v c++ >/dev/null; then
  cp "$work/min.c" "$work/min.cpp"
  check "the headers compile as C++" c++ -Wall -Wextra -Werror -I"$prefix/include" -c \
    "$work/min.cpp" -o "$work/min-cxx.o"
fi

export PKG_CONFIG_PATH=$libdir/pkgconfig
check "pkg-config knows tavrin $(pkg-config --modversion tavrin 2>&1)" pkg-config --exists tavrin
# shellcheck disable=SC2046
if cc -std=c99 -Wall -Wextra -Werror "$source/examples/roundtrip.c" -o "$work/roundtrip-pc" \
    $(pkg-config --cflags --libs tavrin) -lm; then
  ok "the example builds with pkg-config"
  said=$(LD_LIBRARY_PATH=$libdir "$work/roundtrip-pc" 2>&1)
  check "the example built with pkg-config runs: $said" test $? = 0
else
  bad "the example builds with pkg-config"
fi

gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if cmake -S "$source/examples" -B "$work/example" "${gen[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/example.log" 2>&1 && cmake --build "$work/example" >>"$work/example.log" 2>&1; then
  ok "the example builds with find_package(Tavrin)"
  said=$("$work/example/roundtrip" 2>&1)
  check "the example built with find_package runs: $said" test $? = 0
else
  cat "$work/example.log"
  bad "the example builds with find_package(Tavrin)"
fi

if [[ " ${components[*]} " == *" cli "* ]]; then
  check "tavrin --version from the prefix" sh -c "'$prefix/bin/tavrin' --version | grep -q '^tavrin [0-9]'"
  man=$(find "$prefix" -name tavrin.1 | head -1)
  check "the manual page is installed and formats" sh -c "test -n '$man' && man -l '$man' 2>/dev/null | grep -q 'tavrin - encode'"
  bashc=$prefix/share/bash-completion/completions/tavrin
  if [ -f "$bashc" ]; then
    # Completing "tavrin en" and "tavrin encode x --co".
    got=$(bash -c "source '$bashc'; COMP_WORDS=(tavrin en); COMP_CWORD=1; _tavrin; echo \${COMPREPLY[*]};
                   COMP_WORDS=(tavrin encode x --co); COMP_CWORD=3; _tavrin; echo \${COMPREPLY[*]}" 2>&1)
    check "bash completes commands and options ($(echo $got))" test "$(echo $got)" = "encode --codec"
  else
    bad "the bash completion is installed"
  fi
  zshc=$(find "$prefix" -name _tavrin | head -1)
  if [ -z "$zshc" ]; then
    bad "the zsh completion is installed"
  elif command -v zsh >/dev/null; then
    # zsh reads it (no syntax error) and compinit takes it for the tavrin command.
    got=$(HOME=$work zsh -f -c "zsh -n '$zshc' && fpath=('$(dirname "$zshc")' \$fpath) &&
      autoload -Uz compinit && compinit -u -D && print -r -- \$_comps[tavrin]" 2>&1)
    check "zsh's compinit completes tavrin with _tavrin (got '$got')" test "$got" = _tavrin
  else
    ok "the zsh completion is installed (zsh not installed: not loaded)"
  fi
fi

echo "$failed failed"
[ "$failed" = 0 ]
