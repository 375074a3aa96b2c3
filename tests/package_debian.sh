#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages on this machine, as a user meets them: built with
# scripts/package-debian.sh, installed with `apt-get install ./<file>.deb`, then
#   gst-play-1.0 and a playbin pipeline play a TRQ4 file with no variable set,
#   cvlc plays it (as an unprivileged user: VLC refuses root), with the module in VLC's
#     plugin cache,
#   the installed tavrin converts to and from TRQ4,
#   the installed headers, tavrin.pc and CMake package build the example,
# and `apt-get remove` then `purge` leave nothing: no file of the packages, the same
# packages installed as before, VLC's cache without the module.
#   package_debian.sh SOURCE_DIR WORK_DIR
# Needs root (CI runs as root); skipped (77) otherwise, or when a Tavrin package or file
# is already installed (the test would change what the machine holds), or when the
# packages would bring others with them.
set -u
source=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
packages=(libtavrin0 libtavrin-dev tavrin gstreamer1.0-tavrin vlc-plugin-tavrin)
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing packages needs root"
for tool in apt-get dpkg-query runuser gst-play-1.0 gst-launch-1.0 cvlc ffmpeg cmake; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
# Two runs of this test on one machine (two checkouts) would install and remove the same
# packages under each other: the second waits for the first.
exec 9>/run/lock/tavrin-package-test.lock
flock 9
# Known to dpkg in any state (installed, or removed with its configuration kept).
known() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -qv '^un'; }
for p in "${packages[@]}"; do
  known "$p" && skip "$p is already known to dpkg ($(dpkg-query -W -f='${Status}' "$p"))"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
gst_dir=/usr/lib/$multiarch/gstreamer-1.0
vlc_dir=/usr/lib/$multiarch/vlc/plugins
for f in /usr/bin/tavrin /usr/lib/$multiarch/libtavrin.so.0 "$gst_dir/libgsttavrin.so" \
    "$vlc_dir/codec/libtavrin_plugin.so" /usr/include/tavrin; do
  [ -e "$f" ] && skip "$f is already there (installed by hand?)"
done

failed=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; failed=$((failed + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }

echo "-- building the packages"
debs=$(bash "$source/scripts/package-debian.sh" "$work") || { echo "FAIL the packages build"; exit 1; }
mapfile -t debs <<<"$debs"
for p in "${packages[@]}"; do
  compgen -G "$work/debs/${p}_*.deb" >/dev/null || bad "no package $p was made"
done

# Where lintian is installed: no error in the packages.
if command -v lintian >/dev/null; then
  errors=$(lintian "$work"/debs/*.deb 2>/dev/null | grep '^E:')
  check "lintian finds no error${errors:+: $errors}" test -z "$errors"
fi

# What is installed before, to compare with after.
installed() { dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort; }
installed >"$work/before.txt"

# Only our packages may be installed: anything else would stay behind after removal.
cd "$work/debs"
local_debs=()
for d in "${debs[@]}"; do local_debs+=("./$(basename "$d")"); done
others=$(apt-get -s install "${local_debs[@]}" 2>/dev/null | awk '/^Inst /{print $2}' |
  grep -vxF -f <(printf '%s\n' "${packages[@]}") || true)
[ -z "$others" ] || skip "the packages would also install: $(echo $others)"

cleanup() {
  local p
  for p in "${packages[@]}"; do
    known "$p" && apt purge "$p" >/dev/null 2>&1
  done
  rm -rf "$play"
}
play=$(mktemp -d /tmp/tavrin-deb.XXXXXX)
trap cleanup EXIT
chmod 755 "$play"

echo "-- apt-get install ${local_debs[*]}"
if ! apt install "${local_debs[@]}" >"$work/install.log" 2>&1; then
  tail -20 "$work/install.log"
  echo "FAIL apt-get install"
  exit 1
fi
ok "apt-get install ./*.deb"
for p in "${packages[@]}"; do dpkg-query -L "$p" >>"$work/files.txt"; done

# No variable of ours or of the players: a login-like environment, with a home of its own
# so that GStreamer's registry and VLC's settings are written there.
clean_env=(env -i PATH=/usr/bin:/bin HOME="$play/home" LANG=C.UTF-8)
mkdir -p "$play/home"
cd "$play"
check "the installed tavrin --version" sh -c "${clean_env[*]} tavrin --version | grep -q '^tavrin '"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 10 -pix_fmt yuv420p \
  -y src.y4m </dev/null
check "the installed tavrin encodes to TRQ4" "${clean_env[@]}" tavrin encode src.y4m x.avi -q -y
check "the installed tavrin decodes TRQ4" "${clean_env[@]}" tavrin decode x.avi back.y4m -q -y
check "the installed tavrin's info names TRQ4" sh -c "${clean_env[*]} tavrin info x.avi | grep -qi trq4"
check "the manual page: man tavrin" sh -c "man -w tavrin | grep -q /usr/share/man"
chown -R nobody "$play/home"
chmod 644 x.avi

# GStreamer: gst-play-1.0 to fake sinks, and playbin's pictures counted.
"${clean_env[@]}" timeout 120 gst-play-1.0 --videosink=fakesink --audiosink=fakesink x.avi \
  </dev/null >gst-play.log 2>&1
rc=$?
if [ "$rc" = 0 ] && ! grep -qiE 'error|missing' gst-play.log; then
  ok "gst-play-1.0 x.avi plays TRQ4 to its end"
else
  bad "gst-play-1.0 x.avi (exit $rc): $(grep -iE 'error|missing' gst-play.log | head -3)"
fi
"${clean_env[@]}" timeout 120 gst-launch-1.0 -q playbin uri="file://$play/x.avi" \
  video-sink="videoconvert ! video/x-raw,format=BGR ! filesink location=$play/frames.bgr" \
  audio-sink=fakesink >gst-launch.log 2>&1
check "playbin decodes all 10 frames through tavrindec ($(stat -c %s frames.bgr 2>/dev/null || echo 0) bytes)" \
  test "$(stat -c %s frames.bgr 2>/dev/null)" = $((160 * 120 * 3 * 10))

# VLC: as nobody, with no plugin path; the module must be in VLC's cache.
check "VLC's plugin cache holds the module" grep -qa libtavrin_plugin "$vlc_dir/plugins.dat"
runuser -u nobody -- "${clean_env[@]}" timeout 120 cvlc --intf dummy --vout dummy --aout dummy \
  --no-dbus --play-and-exit -vv x.avi </dev/null >vlc.log 2>&1
rc=$?
count=$(sed -n 's/.*tavrin: decoded \([0-9]*\) TRQ4 frames, 0 damaged.*/\1/p' vlc.log)
if [ "$rc" = 0 ] && grep -q 'using video decoder module "tavrin"' vlc.log && [ "$count" = 10 ]; then
  ok "cvlc x.avi (as nobody): the tavrin module decodes all 10 frames"
else
  bad "cvlc x.avi: exit $rc, '${count:-no}' frames, $(grep ' error: ' vlc.log | head -3)"
fi

# A developer's build against the installed files.
# shellcheck disable=SC2046
if cc -std=c99 -Wall -Werror "$source/examples/roundtrip.c" -o roundtrip-pc \
    $(pkg-config --cflags --libs tavrin) -lm >dev.log 2>&1; then
  check "the example built with pkg-config runs" ./roundtrip-pc
else
  bad "the example builds with pkg-config: $(head -3 dev.log)"
fi
if cmake -S "$source/examples" -B example -DCMAKE_BUILD_TYPE=Release >>dev.log 2>&1 &&
    cmake --build example >>dev.log 2>&1; then
  check "the example built with find_package(Tavrin) runs" example/roundtrip
else
  bad "the example builds with find_package(Tavrin): $(tail -3 dev.log)"
fi

echo "-- apt-get remove"
cd /
apt remove "${packages[@]}" >"$work/remove.log" 2>&1 || { tail -20 "$work/remove.log"; bad "apt-get remove"; }
# After remove, nothing is kept for a purge either: no package keeps its configuration.
kept=$(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' "${packages[@]}" 2>/dev/null |
  awk '$1 != "un" {print $2}')
check "apt-get remove leaves no package in dpkg's database${kept:+: $(echo $kept)}" test -z "$kept"
if [ -n "$kept" ]; then
  apt purge $kept >>"$work/remove.log" 2>&1 || { tail -20 "$work/remove.log"; bad "apt-get purge"; }
fi
left=()
while read -r f; do
  [ -d "$f" ] && continue          # folders such as /usr/bin are other packages' too
  [ -e "$f" ] || [ -L "$f" ] && left+=("$f")
done <"$work/files.txt"
check "no file of the packages is left${left:+: ${left[*]}}" test ${#left[@]} = 0
check "no folder of ours is left" test ! -e /usr/include/tavrin -a ! -e "/usr/lib/$multiarch/cmake/Tavrin" \
  -a ! -e /usr/share/doc/libtavrin0
check "VLC's plugin cache no longer holds the module" sh -c "! grep -qa libtavrin_plugin '$vlc_dir/plugins.dat'"
installed >"$work/after.txt"
check "the machine has the packages it had before" diff "$work/before.txt" "$work/after.txt"

echo "$failed failed"
[ "$failed" = 0 ]
