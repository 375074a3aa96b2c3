#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# TRQ4 corner fits that move only the bottom corners. The two corners of the picture's
# last line pair hold enough of the corner check's scores to make a frame drawn, and a
# change there leaves every other line coded as it was: tavrin encode tries them first,
# on the planes road and on the RGB road, and moves the top corners only when the coder
# cannot reach the check's bands from the line pair above the last.
. "$(dirname "$0")/cli_lib.sh"
need ffmpeg

# Magenta: every corner refused, and from a magenta pair above, the coder reaches
# chroma inside the bands (at 640x480 the bottom fit adds less than the search's
# tolerance to the picture's error, so the RGB road keeps it too). testsrc2 at 1080p: after its first frame the pair above the
# last is as strongly coloured as the corners, beyond the coder's reach.
ffmpeg -nostdin -v error -y -f lavfi -i "color=magenta:s=640x480:r=25" -frames:v 3 -pix_fmt yuv420p magenta.y4m
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v 3 -pix_fmt yuv420p ts.y4m

# The decoded lines above the last pair, as an MD5 of the planes.
above_last() {  # above_last FILE.y4m WIDTH HEIGHT
  ffmpeg -nostdin -v error -i "$1" -vf "crop=$2:$(($3 - 2)):0:0" -f md5 -
}

cases=(
  "magenta 640 480 planes 24 same" "magenta 640 480 rgb 24 same" "magenta 640 480 rgb 32 same"
  "ts 1920 1080 planes 24 moved" "ts 1920 1080 rgb 24 moved"
)
for c in "${cases[@]}"; do
  set -- $c
  src=$1 w=$2 h=$3 road=$4 depth=$5 want=$6 name="$1-$4-$5"
  opts=(--codec trq4 --depth "$depth")
  [ "$road" = rgb ] && opts+=(--driver-rgb)
  "$TAVRIN" encode "$src.y4m" "$name.avi" "${opts[@]}" -q
  "$TAVRIN" encode "$src.y4m" "$name-exact.avi" "${opts[@]}" --exact -q 2>/dev/null
  run decode "$name.avi" "$name.y4m" --corner-check -q
  check "$name: every frame drawn with the corner check on ($ERR)" test "$RC" -eq 0 -a -z "$ERR"
  "$TAVRIN" decode "$name-exact.avi" "$name-exact.y4m" -q -y
  check "$name: the fit changed the picture" sh -c '! cmp -s "$1" "$2"' - "$name.y4m" "$name-exact.y4m"
  a=$(above_last "$name.y4m" "$w" "$h") b=$(above_last "$name-exact.y4m" "$w" "$h")
  if [ "$want" = same ]; then
    check "$name: every line above the last pair decodes as the unfitted frame's" test "$a" = "$b"
  else
    check "$name: the top corners moved when the bottom ones could not do" test "$a" != "$b"
  fi
done

# A fit found for one frame is tried on the later frames of its group of eight; the
# same file comes out whatever the number of threads (every frame here is fitted).
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=320x240:r=25" -frames:v 20 -pix_fmt yuv420p small.y4m
for road in planes rgb; do
  opts=(--codec trq4 -q -y)
  [ "$road" = rgb ] && opts+=(--driver-rgb)
  "$TAVRIN" encode small.y4m "threads-$road-exact.avi" "${opts[@]}" --exact 2>/dev/null
  for j in 1 3 8; do "$TAVRIN" encode small.y4m "threads-$road-$j.avi" "${opts[@]}" -j "$j"; done
  check "$road: the corners were fitted" sh -c '! cmp -s "$1" "$2"' - "threads-$road-1.avi" "threads-$road-exact.avi"
  for j in 3 8; do
    check "$road: $j threads write the file one thread writes" cmp "threads-$road-1.avi" "threads-$road-$j.avi"
  done
done

check "no temporary files left" no_leftovers .
finish
